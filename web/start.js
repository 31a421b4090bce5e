// What runs before the page is painted, and nothing more. The browser's
// first language picks the page's (Japanese for Japanese, English for any
// other), whose text the page's style then shows, and the folder buttons
// show where the browser can write into a folder. The choose button opens
// the file dialog from the start. The page's program (the zip writer, the
// tool and the page's script, which the build puts below as text) runs once
// the page has painted: a person sees the page at once, and a file chosen
// before then is taken when it starts.
const root = document.documentElement;
root.lang = /^ja(-|$)/i.test((navigator.languages && navigator.languages[0]) || navigator.language || '') ? 'ja' : 'en';
if (typeof window.showDirectoryPicker === 'function' && typeof FileSystemHandle === 'function' &&
    typeof FileSystemHandle.prototype.requestPermission === 'function') {
  root.dataset.folders = 'writable';
}
document.addEventListener('click', (event) => {
  if (event.target.closest && event.target.closest('#choose')) document.getElementById('files').click();
});
let ran = false;
function run() {
  if (ran) return;
  ran = true;
  const program = document.createElement('script');
  program.textContent = document.getElementById('program').textContent;
  document.body.append(program);
}
// Once the browser says the page has painted, or once a frame has followed
// the first, whichever it tells first: a browser may report no paint at all
// (where it cannot tell, or for a page it did not count as painted), and
// the page must start all the same.
try {
  new PerformanceObserver((list, observer) => {
    if (list.getEntriesByName('first-contentful-paint').length === 0) return;
    observer.disconnect();
    setTimeout(run);
  }).observe({ type: 'paint', buffered: true });
} catch (error) {
  // the frames below
}
requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(run)));
