// Files widened one after another: each gets its row at once, and its
// answer when its turn comes, unless the list was cleared in between.
import { currentGeneration, allEntries, isCurrent } from './list.js';
import { addRow, bringIntoView, renderRow, renderSummary, show } from './rows.js';
import { READ_AT_MOST, isBroken, runTool, sampleImage, tool } from './tool.js';

const SAMPLE_NAME = 'sample.d88';
// A backup, as the program names one (disk.d88.bak), or any other: never
// widened, whatever its size, so that the only copy of an original is never
// widened with the rest.
export const BACKUP_NAME = /\.bak$/i;

let queue = Promise.resolve();  // one file after another; never rejected

// Files are read a few ahead of the tool, so that the browser hands over
// the next files' bytes while the tool works on one; only a few, so that a
// thousand files chosen at once are not all held at once. A read takes its
// place when it is started and gives it up once its file has its answer.
const READ_AHEAD = 8;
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
// `work` gives the answer, with the tool where it needs it, and `bytes`,
// the file's read, where one was started ahead.
function enqueue(about, work, { needsTool = true, bytes = null } = {}) {
  const started = performance.now();
  const entry = addRow(about);
  const chosenIn = currentGeneration();
  queue = queue.then(async () => {
    try {
      if (!isCurrent(chosenIn)) return;
      let outcome = null;  // stays so where the tool could not be run: a failure
      try {
        outcome = await work(needsTool ? await tool : null, entry, bytes);
      } catch (error) {
        // shown in the row below
      }
      if (!isCurrent(chosenIn)) return;
      if (outcome) {
        show(entry, outcome);
      } else {
        entry.outcome = isBroken() ? 'broken' : 'failed';
        entry.row.dataset.outcome = entry.outcome;
        renderRow(entry);
      }
      renderSummary();
      if (entry.first) bringIntoView(entry.row, entry.first.alone);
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
function widenFile({ file, place = null, path = file.name, folder = null, backup = null, launched = null }) {
  const about = { name: file.name, path, size: file.size, folder, backup, place, launched };
  if (BACKUP_NAME.test(file.name)) return enqueue(about, async () => ({ backup: true }), { needsTool: false });
  const read = async () => {
    try {
      return new Uint8Array(await (file.size < READ_AT_MOST ? file : file.slice(0, READ_AT_MOST)).arrayBuffer());
    } catch (error) {
      return null;
    }
  };
  return enqueue(about, async (module, entry, reading) => {
    const bytes = await reading;
    const outcome = runTool(module, file.name, bytes);
    if (outcome.widened && place) {
      Object.assign(entry.place, { original: bytes, size: file.size, lastModified: file.lastModified });
    }
    if (outcome.widened && launched) {
      entry.launched = { handle: launched, original: bytes, size: file.size, lastModified: file.lastModified };
    }
    return outcome;
  }, { bytes: readSoon(read) });
}

// Files taken in at once: the first of their rows comes to the top, just
// below the count, as far as the page lets it, once it has its answer and
// its height, which may push the others down; on a touch screen too, where
// the person then scrolls on from there.
export function widenFiles(files) {
  const added = files.map(widenFile);
  if (added.length > 0) {
    for (const entry of allEntries()) delete entry.first;
    added[0].first = { alone: added.length === 1 };
  }
  renderSummary();
}

export function widenSample() {
  for (const entry of allEntries()) delete entry.first;
  enqueue({ name: SAMPLE_NAME, size: 153008 }, async (module) => runTool(module, SAMPLE_NAME, sampleImage(module))).first = { alone: true };
  renderSummary();
}
