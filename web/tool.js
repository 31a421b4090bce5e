// The tool: the program's own C++, compiled to WebAssembly. It starts with
// the page's program, once the page has painted; a file chosen before it is
// ready waits in its row. Each image is handed to it in memory and comes
// back widened in the same buffer, with what the tool said.
import createImgwiden, { WASM_BASE64 } from 'imgwiden:tool';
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

// An original kept as little as it can be beside its widened image: where
// the image's first bytes differ from it (the tool changes a few bytes of
// the header), each run of them as [where, the original's bytes there].
export function patchOf(original, widened) {
  const patch = [];
  let start = -1;
  const close = (at) => {
    if (start >= 0) patch.push([start, original.slice(start, at)]);
    start = -1;
  };
  const aligned = original.byteOffset % 4 === 0 && widened.byteOffset % 4 === 0;
  const words = aligned ? original.length >> 2 : 0;
  const x = new Int32Array(original.buffer, original.byteOffset, words);
  const y = new Int32Array(widened.buffer, widened.byteOffset, words);
  for (let i = 0; i < words; ++i) {
    if (x[i] === y[i]) close(i * 4);
    else if (start < 0) start = i * 4;
  }
  for (let i = words * 4; i < original.length; ++i) {
    if (original[i] === widened[i]) close(i);
    else if (start < 0) start = i;
  }
  close(original.length);
  return patch;
}

// The original an entry's widened image was made from, byte for byte: its
// first `size` bytes, with its patch.
export async function originalOf({ image, size, patch }) {
  const bytes = new Uint8Array(await image.slice(0, size).arrayBuffer());
  for (const [at, part] of patch) bytes.set(part, at);
  return bytes;
}

let broken = false;  // the tool could not start
export const isBroken = () => broken;

// A browser that refuses WebAssembly (or this page's policy for it) stops
// the module at once, before it returns a promise. The module is handed its
// WebAssembly, which the build put beside it in base64.
function startTool() {
  try {
    return createImgwiden({ wasmBinary: fromBase64(WASM_BASE64), print: () => {}, printErr: () => {} });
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
