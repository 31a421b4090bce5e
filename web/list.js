// The list: its rows in order, each with what the tool made of its file,
// the widened image where there is one, and where it can be written back;
// the folders taken in, each with how many of its files were left out;
// which generation of the list is shown; and what, if anything, is being
// written into its folders. Nothing else changes these.

let entries = [];
let folders = [];
// Bumped when the list is cleared: work begun for an older list is dropped.
let generation = 0;
// 'save' or 'undo' while the page writes into folders, with what waits for
// it to end.
let writing = null;
let written = Promise.resolve();
let endWriting = () => {};

export const allEntries = () => entries;
export const addEntry = (entry) => entries.push(entry);
export const currentGeneration = () => generation;
export const isCurrent = (chosenIn) => chosenIn === generation;

// A folder taken in: `key` tells it apart from another (its handle, or its
// name where the browser gives none), `leftOut` counts its files that were
// no images.
export function addFolder(key, leftOut) {
  const folder = { key, leftOut };
  folders.push(folder);
  return folder;
}
export const allFolders = () => folders;
export const leftOutCount = () => folders.reduce((sum, folder) => sum + folder.leftOut, 0);

// A folder taken in again: its rows and its count go, for the new ones.
// Returns the entries taken off the list.
export function removeFolder(folder) {
  const gone = entries.filter((entry) => entry.folder === folder);
  entries = entries.filter((entry) => entry.folder !== folder);
  folders = folders.filter((other) => other !== folder);
  return gone;
}

export const isWriting = () => writing !== null;
export const writingKind = () => writing;
// Starts writing of `kind`; false where the page is writing already.
export function startWriting(kind) {
  if (writing !== null) return false;
  writing = kind;
  written = new Promise((resolve) => { endWriting = resolve; });
  return true;
}
export function stopWriting() {
  writing = null;
  endWriting();
}
// Resolves once the page writes into no folder.
export const whenNotWriting = () => written;

// Starting over: every row goes, and every widened image with it.
export function clearEntries() {
  ++generation;
  entries = [];
  folders = [];
}

// A widened image from a folder the page may write into, not yet written
// back.
export const mayWriteInPlace = (entry) => entry.place !== null && entry.outcome === 'widened' && entry.saved !== 'in-place';

// An image of a folder the page may write into that is widened on the disk
// (it was so when read, or the page wrote it), beside its backup, and not
// yet put back: one whose original may be put back.
export const mayPutBack = (entry) => entry.place !== null && entry.backup !== null && entry.undo !== 'put-back' &&
  (entry.outcome === 'already' || entry.saved === 'in-place');
