// The page as the site serves it: its service worker, which keeps it for use
// offline; and, installed as an app (Chrome, Edge), the .d88 files opened
// with it from the file manager, which the browser hands over through its
// launch queue. The single page of the web package has no manifest, and
// registers no worker.
import { widenFiles } from './widen.js';

// A file the browser can no longer read still gets its row, which says so.
const unreadable = (handle) => ({
  name: handle.name, size: 0, lastModified: 0, stream: () => { throw new Error('gone'); },
});

export function startApp() {
  if (document.querySelector('link[rel="manifest"]') && 'serviceWorker' in navigator) {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
  if ('launchQueue' in window) {
    window.launchQueue.setConsumer(async ({ files }) => {
      const opened = [];
      for (const handle of files || []) {
        if (handle.kind !== 'file') continue;
        opened.push({ file: await handle.getFile().catch(() => unreadable(handle)), home: handle });
      }
      widenFiles(opened);
    });
  }
}
