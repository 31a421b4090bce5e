// Where the browser lets a page write into a folder the person gives it
// (Chrome and Edge on a computer), a folder is opened and saved into. Found
// before the page is painted, as start.js shows it; the program finds it
// the same way.
export const FOLDERS_WRITABLE = typeof window.showDirectoryPicker === 'function' && typeof FileSystemHandle === 'function' &&
  typeof FileSystemHandle.prototype.requestPermission === 'function';
