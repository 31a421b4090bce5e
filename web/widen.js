// Files widened one after another: each gets its row at once, and its
// answer when its turn comes, unless the list was cleared in between.
import { currentGeneration, isCurrent, settle, settleUnanswered } from './list.js';
import { BACKUP_NAME, SOURCE_SIZE } from './names.js';
import { addRow, addRowsTogether, bringIntoView, renderRow, renderSummary } from './rows.js';
import { READ_AT_MOST, isBroken, readAtMost, runTool, sampleImage, tool } from './tool.js';

const SAMPLE_NAME = 'sample.d88';

let queue = Promise.resolve();  // one file after another; never rejected
// The first row of the last choice, which comes into view once it has its
// answer.
let first = null;

// Files are read ahead of the tool, so that the browser hands over the next
// files' bytes while the tool works on one: as many as thirty chosen at
// once, all read together, which the browser does in far less time than
// one after another or a few at a time; no more, so that a thousand files
// chosen at once are not all held at once. A read takes its place when it
// is started and gives it up once its file has its answer.
const READ_AHEAD = 32;
const toRead = [];
let readsAhead = 0;
function startReads() {
  while (readsAhead < READ_AHEAD && toRead.length > 0) {
    ++readsAhead;
    toRead.shift()();
  }
}
function readSoon(read) {
  const bytes = new Promise((resolve) => toRead.push(() => resolve(read())));
  startReads();
  return bytes;
}
function readDone() {
  --readsAhead;
  startReads();
}

// Puts a row on the list at once, and its answer when its turn comes; the
// count is for the caller to show, once for all the rows it adds.
// `work` gives the tool's outcome and the file as it was read, with the
// tool where it needs it, and `bytes`, the file's read, where one was
// started ahead.
function enqueue(about, work, { needsTool = true, bytes = null } = {}) {
  const started = performance.now();
  const entry = addRow(about);
  const chosenIn = currentGeneration();
  queue = queue.then(async () => {
    try {
      if (!isCurrent(chosenIn)) return;
      let answer = null;  // stays so where the tool could not be run: a failure
      try {
        answer = await work(needsTool ? await tool : null, bytes);
      } catch (error) {
        // shown in the row below
      }
      if (!isCurrent(chosenIn)) return;
      if (answer) settle(entry, answer.outcome, answer.read);
      else settleUnanswered(entry, isBroken());
      renderRow(entry);
      renderSummary();
      if (first && first.entry === entry) bringIntoView(entry.row, first.alone);
      performance.measure(`imgwiden ${about.name}`, { start: started });
    } finally {
      if (bytes) readDone();
    }
  });
  return entry;
}

// A chosen, dropped or opened file: as much of it as the tool needs to
// judge it. One the browser cannot read (removed or changed since it was
// chosen) is left out, and the tool reports it as one it cannot open. A
// backup is left as it is. An image from a folder keeps its path in it,
// the folder, and the backup beside it; one from a folder the page may
// write into keeps where it is, and the bytes it was read with, for its
// backup; so does a file opened with the installed app, for writing it
// into its folder.
//
// The page asks the browser for neither the size nor the date of a chosen
// file where it need not: the browser looks at the file on the disk for
// that there and then, and the page waits (about half a millisecond a file
// with the CPU slowed four times: thirty chosen at once waited fifteen before
// their first read began). Its size is what was read, unless it is longer;
// its date is kept only where the page writes it back.
function widenFile({ file, place = null, path = file.name, folder = null, backup = null, launched = null }) {
  const about = { name: file.name, path, size: null, file, folder, backup, place, launched };
  if (BACKUP_NAME.test(file.name)) return enqueue(about, async () => ({ outcome: { backup: true } }), { needsTool: false });
  const read = async () => {
    try {
      return await readAtMost(file);
    } catch (error) {
      return null;
    }
  };
  return enqueue(about, async (module, reading) => {
    const bytes = await reading;
    const size = bytes && bytes.length < READ_AT_MOST ? bytes.length : file.size;
    const lastModified = place || launched ? file.lastModified : null;
    return { outcome: runTool(module, file.name, bytes), read: { bytes, size, lastModified } };
  }, { bytes: readSoon(read) });
}

// Files taken in at once: the first of their rows comes to the top, just
// below the count, as far as the page lets it, once it has its answer and
// its height, which may push the others down; on a touch screen too, where
// the person then scrolls on from there.
export function widenFiles(files) {
  const added = addRowsTogether(() => files.map(widenFile));
  if (added.length > 0) first = { entry: added[0], alone: added.length === 1 };
  renderSummary();
}

export function widenSample() {
  first = { entry: enqueue({ name: SAMPLE_NAME, size: SOURCE_SIZE }, async (module) => {
    const bytes = sampleImage(module);
    return { outcome: runTool(module, SAMPLE_NAME, bytes), read: { bytes, size: SOURCE_SIZE, lastModified: 0 } };
  }), alone: true };
  renderSummary();
}
