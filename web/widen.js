// Files widened one after another: each gets its row at once, and its
// answer when its turn comes, unless the list was cleared in between.
import { addEntries, currentGeneration, isCurrent, settle, settleUnanswered } from './list.js';
import { BACKUP_NAME, SOURCE_SIZE, WIDENED_SIZE } from './names.js';
import { nextDraw } from './rows.js';
import {
  READ_AT_MOST, fingerprintOf, isBroken, readAtMost, readWhole, runTool, sameBytes, sampleImage, tool, widenedFrom,
} from './tool.js';

const SAMPLE_NAME = 'sample.d88';

let queue = Promise.resolve();  // one file after another; never rejected

// Files are read ahead of the tool, so that the browser hands over the next
// files' bytes while the tool works on one: as many as thirty chosen at
// once, all read together, which the browser does in far less time than
// one after another or a few at a time; no more, so that a thousand files
// chosen at once are not all held at once. A read takes its place, and its
// room, when it is started, and gives them up once its file has its
// answer; the rooms are kept for the next reads while any wait.
const READ_AHEAD = 32;
const toRead = [];
const rooms = [];
let readsAhead = 0;
function startReads() {
  while (readsAhead < READ_AHEAD && toRead.length > 0) {
    ++readsAhead;
    toRead.shift()(rooms.pop() || new Uint8Array(READ_AT_MOST));
  }
}
function readSoon(read) {
  const done = new Promise((resolve) => toRead.push((room) => resolve(read(room).then((bytes) => ({ bytes, room })))));
  startReads();
  return done;
}
const giveBack = (room) => {
  if (readsAhead > 0 || toRead.length > 0) rooms.push(room);
};
function readDone({ room, kept }) {
  --readsAhead;
  if (!kept) giveBack(room);
  startReads();
  if (readsAhead === 0) rooms.length = 0;
}

// A widened image's fingerprint, taken from the bytes it was read with once
// the files chosen with it all have their answers, or once as many wait
// for theirs as are read ahead: the answers come first, thirty of them a
// seventh sooner with the CPU slowed four times. Its room is kept until then.
const toFingerprint = [];
function fingerprintSoon(read) {
  read.kept = true;
  const fingerprint = new Promise((resolve) => toFingerprint.push({ read, resolve }));
  if (toFingerprint.length >= READ_AHEAD) fingerprintWaiting();
  return fingerprint;
}
function fingerprintWaiting() {
  for (const { read, resolve } of toFingerprint.splice(0)) {
    // The bytes are taken as the fingerprint is asked for: the room may go.
    resolve(fingerprintOf(read.bytes));
    giveBack(read.room);
  }
}

// Puts each entry's answer on the list when its turn comes. `work` gives
// the tool's outcome and the file as it was read, with the tool where it
// needs it, and `reading`, the file's read with its room, where one was
// started ahead. The page's mark for it runs from its choice to the frame
// that draws its answer.
let queued = 0;
function enqueue(entry, work, { needsTool = true, reading = null } = {}) {
  const started = performance.now();
  const chosenIn = currentGeneration();
  ++queued;
  queue = queue.then(async () => {
    try {
      if (!isCurrent(chosenIn)) return;
      let answer = null;  // stays so where the tool could not be run: a failure
      try {
        answer = await work(needsTool ? await tool : null, reading && await reading);
      } catch (error) {
        // shown in the row
      }
      if (!isCurrent(chosenIn)) return;
      if (answer) settle(entry, answer.outcome, answer.read);
      else settleUnanswered(entry, isBroken());
      nextDraw().then(() => performance.measure(`imgwiden ${entry.name}`, { start: started }));
    } finally {
      if (reading) readDone(await reading);
      if (--queued === 0) nextDraw().then(() => setTimeout(fingerprintWaiting));
    }
  });
}

// What the backup beside a folder's image tells of it, where the tool did
// not widen it: whether it was cut short as it was widened (it holds its
// backup's bytes, then part of what widening them appends); or, where it
// was widened, whether that backup holds its own bytes, which saving into
// the folder then only refreshes. A backup that cannot be read tells
// nothing.
async function besideItsBackup(module, file, size, bytes, widened, backup) {
  try {
    if (widened) return { sameAsBackup: backup.size === size && sameBytes(bytes, await readWhole(backup)) };
    if (size <= SOURCE_SIZE || size > WIDENED_SIZE || backup.size !== SOURCE_SIZE) return {};
    const original = await readWhole(backup);
    const whole = await readWhole(file);
    return { cutShort: widenedFrom(whole, original, runTool(module, file.name, original).widened) === 'cutShort' };
  } catch (error) {
    return {};
  }
}

// A chosen, dropped or opened file: as much of it as the tool needs to
// judge it. One the browser cannot read (removed or changed since it was
// chosen) is left out, and the tool reports it as one it cannot open. A
// backup is left as it is. An image from a folder keeps its path in it,
// the folder, the backup beside it, and, where the page may write into
// that folder, where it is; a file opened with the installed app keeps its
// handle, for writing it into its folder.
//
// The page asks the browser for neither the size nor the date of a chosen
// file where it need not: the browser looks at the file on the disk for
// that there and then, and the page waits (about half a millisecond a file
// with the CPU slowed four times: thirty chosen at once waited fifteen before
// their first read began). Its size is what was read, unless it is longer.
function widenFile(entry, file) {
  if (BACKUP_NAME.test(file.name)) {
    enqueue(entry, async () => ({ outcome: { backup: true } }), { needsTool: false });
    return;
  }
  const read = (room) => readAtMost(file, READ_AT_MOST, room).catch(() => null);
  enqueue(entry, async (module, reading) => {
    const { bytes } = reading;
    const size = bytes && bytes.length < READ_AT_MOST ? bytes.length : file.size;
    const outcome = runTool(module, file.name, bytes);
    const widened = outcome.widened !== null;
    const beside = entry.backup && entry.backup.file ? await besideItsBackup(module, file, size, bytes, widened, entry.backup.file) : {};
    return { outcome, read: { size, fingerprint: widened ? fingerprintSoon(reading) : null, ...beside } };
  }, { reading: readSoon(read) });
}

// Files taken in at once, each as { file, and what addEntries takes }: their
// rows go onto the list together, and the first of them comes to the top,
// just below the count, once it has its answer.
export function widenFiles(files) {
  const entries = addEntries(files.map(({ file, ...about }) => ({ name: file.name, file, ...about })));
  entries.forEach((entry, i) => widenFile(entry, files[i].file));
}

// The blank sample, made by the tool's own code, as a file of its own,
// which its saves read again as they read a chosen file.
export function widenSample() {
  const [entry] = addEntries([{ name: SAMPLE_NAME }]);
  enqueue(entry, async (module) => {
    const bytes = sampleImage(module);
    const outcome = runTool(module, SAMPLE_NAME, bytes);
    return { outcome, read: { size: SOURCE_SIZE, fingerprint: await fingerprintOf(bytes), file: new File([bytes], SAMPLE_NAME) } };
  });
}
