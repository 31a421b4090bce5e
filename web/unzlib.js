// fflate's unpacker, loaded by unpack.js only where the browser has none of
// its own: it sets up its tables as it loads.
export { unzlibSync } from 'fflate';
