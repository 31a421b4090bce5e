// The tool: the program's own C++, compiled to WebAssembly. It starts with
// the page's program, once the page has painted; a file chosen before it is
// ready waits in its row. Each image is handed to it in memory and comes
// back widened in the same buffer, with what the tool said.
import createImgwiden from 'imgwiden:tool';
import { fromBase64 } from './base64.js';
import { SOURCE_SIZE, WIDENED_SIZE } from './names.js';

// The tool refuses every file that is not SOURCE_SIZE bytes long, whatever
// its length; of a longer file the page reads only this much, so that a
// huge one cannot exhaust the memory.
export const READ_AT_MOST = SOURCE_SIZE + 1;

// The first `most` bytes of a file, or all of it where it is shorter, read
// as it comes into `into` (room for `most` bytes, or new room), without
// asking its size: what comes beyond them is not kept.
export async function readAtMost(file, most = READ_AT_MOST, into = new Uint8Array(most)) {
  const reader = file.stream().getReader();
  let length = 0;
  while (length < most) {
    const { done, value } = await reader.read();
    if (done) return into.subarray(0, length);
    into.set(value.subarray(0, most - length), length);
    length += value.length;
  }
  reader.cancel().catch(() => {});
  return into.subarray(0, most);
}

// A file whose size the caller has looked at, read whole in one go: a
// file of a folder, or one the page has read before, whose size the browser
// knows already; in a third of the time a stream takes.
export const readWhole = async (file) => new Uint8Array(await file.arrayBuffer());

// Whether two runs of bytes are the same: four bytes at a time where both
// let it, which takes a quarter of the time of one at a time.
export function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  const words = a.length >> 2;
  let from = 0;
  if (a.byteOffset % 4 === 0 && b.byteOffset % 4 === 0) {
    const x = new Int32Array(a.buffer, a.byteOffset, words);
    const y = new Int32Array(b.buffer, b.byteOffset, words);
    for (let i = 0; i < words; ++i) if (x[i] !== y[i]) return false;
    from = words * 4;
  }
  for (let i = from; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// What an image is to the backup beside it, by what widening the backup
// gives (`widened`): 'widened', exactly that; 'cutShort', the backup's
// bytes, then part of what widening appends, and no new header, as a
// widening cut short leaves an image; or null, neither. Either way it holds
// nothing the backup does not.
export function widenedFrom(image, backup, widened) {
  if (!widened) return null;
  if (sameBytes(image, widened)) return 'widened';
  const source = backup.length;
  return image.length > source && image.length <= widened.length && sameBytes(image.subarray(0, source), backup) &&
    sameBytes(image.subarray(source), widened.subarray(source, image.length)) ? 'cutShort' : null;
}

// What a file held when it was read, in a few bytes, to tell later whether
// it still holds that: its SHA-256, by the browser, off the page's own
// thread; where the browser has none for the page (one served without
// https), two 32-bit hashes of its words, which no change a person makes
// leaves as they were.
const hex = (bytes) => Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
export async function fingerprintOf(bytes) {
  if (globalThis.crypto && crypto.subtle) return hex(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)));
  let a = 0x811c9dc5;
  let b = bytes.length;
  for (let i = 0; i < bytes.length; ++i) {
    a = Math.imul(a ^ bytes[i], 0x01000193);
    b = Math.imul(b ^ (bytes[i] + i), 0x5bd1e995) ^ (b >>> 13);
  }
  return `${(a >>> 0).toString(16)}.${(b >>> 0).toString(16)}`;
}

let broken = false;  // the tool could not start
export const isBroken = () => broken;

// A browser that refuses WebAssembly (or this page's policy for it) stops
// the module at once, before it returns a promise. The tool's WebAssembly
// is in the page beside the program, in base64: start.js has the browser
// compile it, on a thread of its own, while it reads the program, and the
// module is instantiated from that.
function startTool() {
  try {
    const wasm = document.getElementById('wasm');
    const compiled = wasm.compiled || WebAssembly.compile(fromBase64(wasm.textContent));
    let failed = null;
    const failure = new Promise((resolve, reject) => { failed = reject; });
    compiled.catch(failed);
    return Promise.race([failure, createImgwiden({
      instantiateWasm: (imports, receive) => {
        compiled.then((module) => WebAssembly.instantiate(module, imports)).then((instance) => receive(instance), failed);
        return {};
      },
      print: () => {},
      printErr: () => {},
    })]);
  } catch (error) {
    return Promise.reject(error);
  }
}

// The started tool; rejected where it could not start.
export const tool = startTool().then((module) => {
  performance.mark('imgwiden-ready');
  document.body.dataset.ready = 'true';
  return module;
}, (error) => {
  broken = true;
  document.body.dataset.ready = 'broken';
  throw error;
});
tool.catch(() => {});  // shown on the page, and in each row

// Runs the tool on the image `bytes` under `name`, or on no image at all
// where the file could not be read, and returns what it said and the
// widened image, if any. The bytes go into the tool's room for a widened
// image, one for every run, which it writes its new tracks into: the
// widened image is that room, until the tool's next run.
let room = new Uint8Array(WIDENED_SIZE);
export function runTool(module, name, bytes) {
  const said = [];
  module.onMessage = (key, text) => said.push({ key, text });
  if (bytes) {
    if (bytes.length > room.length) room = new Uint8Array(bytes.length);
    room.set(bytes);
    module.image = { bytes: room, length: bytes.length };
  }
  try {
    const status = module.ccall('widen', 'number', ['string'], [name]);
    const done = status === 0 && said.some((message) => message.key === 'done');
    return { said, widened: done ? module.image.bytes.subarray(0, module.image.length) : null };
  } finally {
    module.onMessage = null;
    module.image = null;
  }
}

// The blank sample, made by the tool's own code, as the build makes
// sample.d88.
export function sampleImage(module) {
  module.ccall('make_sample', null, [], []);
  const { bytes } = module.image;
  module.image = null;
  return bytes;
}

// The tool run once on the blank sample as soon as it has started, and the
// result thrown away: the code that widens an image then runs for the first
// time before a person's first image, which is not kept waiting for it.
tool.then((module) => setTimeout(() => runTool(module, 'sample.d88', sampleImage(module))), () => {});
