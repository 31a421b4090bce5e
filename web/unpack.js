// Run by start.js once the page has painted: the page's program, which the
// build packed (deflated, in base64) below the page, unpacked and run. A
// script of its own, so that start.js, which runs before the page is
// painted, stays small.
import { fromBase64 } from './base64.js';
import { showBroken } from './broken.js';

// Unpacked by the browser itself where it can, which takes a fraction of
// the time; by fflate where it cannot (Safari before 16.4).
async function unpacked() {
  const bytes = fromBase64(document.getElementById('program').textContent);
  if (typeof DecompressionStream === 'function') {
    // Written in whole: a Blob's stream would be read in a round trip
    // through the browser's own storage, which takes longer than the rest.
    const stream = new DecompressionStream('deflate');
    const writer = stream.writable.getWriter();
    // A failure shows in what is read.
    writer.write(bytes).catch(() => {});
    writer.close().catch(() => {});
    return new Response(stream.readable).text();
  }
  const { unzlibSync } = await import('./unzlib.js');
  return new TextDecoder().decode(unzlibSync(bytes));
}

unpacked().then((text) => {
  const program = document.createElement('script');
  program.textContent = text;
  document.body.append(program);
}, () => {
  // A browser that cannot unpack the program, or a page cut short, cannot
  // run it either.
  showBroken();
  document.body.dataset.ready = 'broken';
});
