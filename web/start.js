// What runs before the page is painted, and nothing more. The browser's
// first language picks the page's (Japanese for Japanese, English for any
// other), whose text the page's style then shows, and the folder buttons
// show where the browser can write into a folder. The choose button opens
// the file dialog, and a drop is taken, from the start. The page's program
// (the tool, the zip writer and the page's script), which the build puts
// below the page as text, with the tool's WebAssembly, is run once the page
// has painted: a person sees the page at once, and what was chosen or
// dropped before then is taken when it starts.
import { fromBase64 } from './base64.js';
import { showBroken } from './broken.js';
import { FOLDERS_WRITABLE } from './folders.js';

// The language and the folders' mark go on the root element as the
// attributes of a second <html> tag, which the parser adds to the root's
// own (its tag in the page has none): reaching for the element itself, or
// for any element, before the page is painted costs its first paint about
// four of its 4 ms steps with the CPU slowed four times (bench/page.mjs
// times the page both ways).
const language = /^ja(-|$)/i.test((navigator.languages && navigator.languages[0]) || navigator.language || '') ? 'ja' : 'en';
document.write(`<html lang="${language}"${FOLDERS_WRITABLE ? ' data-folders="writable"' : ''}>`);
// Where the browser can install the site as an app, it says so before the
// program runs, and only once: the page's line about it shows.
window.addEventListener('beforeinstallprompt', () => { document.documentElement.dataset.installable = 'true'; });
document.addEventListener('click', (event) => {
  if (event.target.closest && event.target.closest('#choose')) document.getElementById('files').click();
});

// Files and folders dropped anywhere on the page, read while the drop
// lasts (afterwards the browser takes the items back), and handed to the
// program in an 'imgwiden-drop' event once it listens, which it says with
// an 'imgwiden-listening' event. Without this, a drop before the program
// runs would open the file in the browser in place of the page. Where the
// browser hands out a folder itself (Chrome, Edge), it is taken as that.
const dropped = [];
let listening = false;
function hand(items) {
  if (listening) document.dispatchEvent(new CustomEvent('imgwiden-drop', { detail: items }));
  else dropped.push(items);
}
document.addEventListener('imgwiden-listening', () => {
  listening = true;
  for (const items of dropped.splice(0)) hand(items);
}, { once: true });
// The drop is taken both where a drag enters a part of the page and where
// it moves over one: the browser tells a part it has just come onto only
// that the drag entered it (the pointer moved there, or rows that came in
// moved it under the pointer), and refuses a drop let go of then unless the
// page took that too.
for (const type of ['dragenter', 'dragover']) {
  document.addEventListener(type, (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
}
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  if (!event.dataTransfer) return;
  const items = Array.from(event.dataTransfer.items || [], (item) => {
    const entry = item.kind === 'file' && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    const folder = Boolean(entry && entry.isDirectory);
    return {
      entry,
      folder,
      handle: folder && item.getAsFileSystemHandle ? item.getAsFileSystemHandle().catch(() => null) : null,
      file: folder || item.kind !== 'file' ? null : item.getAsFile(),
    };
  });
  hand({ items, files: Array.from(event.dataTransfer.files) });
});

let ran = false;
function run() {
  if (ran) return;
  ran = true;
  // The tool's WebAssembly, compiled by the browser on a thread of its own
  // while it reads the program, which would otherwise start it only once
  // read.
  const wasm = document.getElementById('wasm');
  try {
    wasm.compiled = WebAssembly.compile(fromBase64(wasm.textContent));
    wasm.compiled.catch(() => {});
  } catch (error) {
    // no WebAssembly here: the program says the page cannot widen
  }
  const program = document.createElement('script');
  program.textContent = document.getElementById('program').textContent;
  document.body.append(program);
  // The program says at once that it runs. One that did not (a page cut
  // short, whose program ends before its end and is not the script the
  // page's policy allows) widens nothing.
  if (program.isConnected && !document.body.dataset.ready) {
    showBroken();
    document.body.dataset.ready = 'broken';
  }
}
// Once the browser says the page has painted, or once a frame has followed
// the first, whichever it tells first: a browser may report no paint at all
// (where it cannot tell, or for a page it did not count as painted), and
// the page must start all the same.
try {
  new PerformanceObserver((list, observer) => {
    if (list.getEntriesByName('first-contentful-paint').length === 0) return;
    observer.disconnect();
    run();
  }).observe({ type: 'paint', buffered: true });
} catch (error) {
  // the frames below
}
requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(run)));
