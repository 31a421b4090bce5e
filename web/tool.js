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

// The first READ_AT_MOST bytes of a file, or all of it where it is shorter,
// read as it comes, without asking its size: a part beyond them has no room,
// and throws.
export async function readAtMost(file) {
  const bytes = new Uint8Array(READ_AT_MOST);
  const reader = file.stream().getReader();
  let length = 0;
  while (length < READ_AT_MOST) {
    const { done, value } = await reader.read();
    if (done) return bytes.subarray(0, length);
    bytes.set(value.subarray(0, READ_AT_MOST - length), length);
    length += value.length;
  }
  reader.cancel().catch(() => {});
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
// widened image, if any. The bytes go into room for the widened image,
// which the tool writes its new tracks into, and which comes out as it is.
export function runTool(module, name, bytes) {
  const said = [];
  module.onMessage = (key, text) => said.push({ key, text });
  if (bytes) {
    const room = new Uint8Array(Math.max(WIDENED_SIZE, bytes.length));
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
