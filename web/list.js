// The list: its rows' entries in order, and every change to them, each a
// function named for what happened; the folders taken in, each with how
// many of its files were left out; which generation of the list is shown;
// and what, if anything, is being written into its folders. Nothing else
// changes these: the other modules ask for a change here, and rows.js draws
// each row from its entry's state.
//
// A row's state is one of:
//   waiting      no answer yet
//   widened      the widened image is in memory, nowhere else
//   saved        saved through the save dialog or as a download
//   notWritten   as widened, but a write into its folder left the image as
//                it was, or the save dialog was pointed at an original;
//                `why` says which
//   inPlace      written into its folder, beside its backup
//   already      179120 bytes on the disk: nothing to do
//   backup       a backup, never widened
//   refused      the tool refused it (`key` says why)
//   broken       the tool could not start
//   failed       the tool could not be run on it
//   putBack      its original put back from its backup
//   notPutBack   as before (`was`: inPlace or already), its original not
//                put back; `why` says why
import { WIDENED_SIZE, backupName } from './names.js';

let entries = [];
let folders = [];
// Bumped when the list is cleared: work begun for an older list is dropped.
let generation = 0;
// 'save' or 'undo' while the page writes into folders, with what waits for
// it to end.
let writing = null;
let written = Promise.resolve();
let endWriting = () => {};

export const allEntries = () => entries;
export const currentGeneration = () => generation;
export const isCurrent = (chosenIn) => chosenIn === generation;

// A new row's entry, waiting for its answer. `place` is where a folder's
// image is, for writing it back; `launched` the handle of a file opened
// with the installed app. Its `size` is known once the file has been read.
export function addEntry({ row, parts, name, path, size, file, folder, backup, place, launched }) {
  const entry = {
    row, parts, name, path, size, file, folder, backup, place: place && { ...place }, launched, home: null,
    state: 'waiting', why: null, was: null, key: '', said: '', image: null, original: null,
  };
  entries.push(entry);
  return entry;
}

// Settled with the tool's answer: `read` is the file as it was read (its
// bytes, size and date), kept beside a widened image so that its original
// can be written back should a save dialog be pointed at it, and as the
// backup where it is written into its folder.
export function settle(entry, outcome, read) {
  if (outcome.backup) {
    entry.state = 'backup';
    return;
  }
  entry.size = read.size;
  const last = outcome.said[outcome.said.length - 1];
  entry.key = last ? last.key : '';
  entry.said = outcome.said.map((message) => message.text.trim()).join(' ');
  if (outcome.widened) {
    entry.state = 'widened';
    entry.image = outcome.widened;
    entry.original = read.bytes;
    if (entry.place) Object.assign(entry.place, { original: read.bytes, size: read.size, lastModified: read.lastModified });
    if (entry.launched) entry.home = { handle: entry.launched, size: read.size, lastModified: read.lastModified };
  } else {
    // An image widened already is no failure.
    entry.state = entry.key === 'wrong-size' && entry.size === WIDENED_SIZE ? 'already' : 'refused';
  }
}

// Settled with no answer: the tool could not start, or could not be run.
export function settleUnanswered(entry, broken) {
  entry.state = broken ? 'broken' : 'failed';
}

// Saved through the save dialog or as a download; a row in its folder
// already, or put back, stays as it is.
export function saved(entry) {
  if (entry.state === 'widened' || entry.state === 'notWritten') {
    entry.state = 'saved';
    entry.why = null;
  }
}

// The save dialog was pointed at the original's own file: the page wrote
// the original's bytes back there, and saved nothing over it. `home` is
// that file, for writing the image into its folder beside its backup.
export function keptOriginal(entry, home, why) {
  entry.state = 'notWritten';
  entry.why = why;
  if (home && !entry.place) entry.home = home;
}

// The folder chosen for an image with a home (a file opened with the app,
// or the original a save dialog was pointed at), where it was found: its
// place, for one write, and the older backup beside it.
export function foundInItsFolder(entry, place, backup) {
  entry.place = { ...place, original: entry.original, size: entry.home.size, lastModified: entry.home.lastModified, once: true };
  entry.backup = backup;
}

// The folder chosen does not hold the image, or it was not there.
export function notInItsFolder(entry, why) {
  entry.state = 'notWritten';
  entry.why = why;
}

// A place found for one write only, given up when that write did not
// happen (the question cancelled, or the page busy): offered as before,
// and nowhere else.
export function placeGivenUp(entry) {
  if (entry.place && entry.place.once && entry.state !== 'inPlace') entry.place = null;
}

// Written into its folder beside its backup, which holds what was read.
export function writtenInPlace(entry) {
  entry.state = 'inPlace';
  entry.why = null;
  entry.place.original = null;
  entry.backup = { name: entry.backup ? entry.backup.name : backupName(entry.name), lastModified: Date.now() };
}

// Left as it was by a write into its folder, and why.
export function notWritten(entry, why) {
  entry.state = 'notWritten';
  entry.why = why;
}

// Its original put back from its backup, which is kept.
export function putBack(entry) {
  entry.state = 'putBack';
  entry.why = null;
}

// Its original not put back, and why; it is as it was.
export function notPutBack(entry, why) {
  if (entry.state !== 'notPutBack') entry.was = entry.state;
  entry.state = 'notPutBack';
  entry.why = why;
}

// A file opened with the app that was widened already, and had its backup
// found beside it in the folder chosen: it may be put back.
export function foundWithBackup(entry, place, backup) {
  entry.place = place;
  entry.backup = backup;
}

// A folder taken in: `key` tells it apart from another (its handle, or its
// name where the browser gives none), `leftOut` counts its files that were
// no images.
export function addFolder(key, leftOut) {
  const folder = { key, leftOut };
  folders.push(folder);
  return folder;
}
export const allFolders = () => folders;
export const leftOutCount = () => folders.reduce((sum, folder) => sum + folder.leftOut, 0);

// Gone: a folder taken in again, its rows and its count, for the new ones.
// Returns the entries taken off the list.
export function removeFolder(folder) {
  const gone = entries.filter((entry) => entry.folder === folder);
  entries = entries.filter((entry) => entry.folder !== folder);
  folders = folders.filter((other) => other !== folder);
  return gone;
}

// Gone: starting over, every row goes, and every widened image with it.
export function clearEntries() {
  ++generation;
  entries = [];
  folders = [];
}

export const isWriting = () => writing !== null;
export const writingKind = () => writing;
// Starts writing of `kind`; false where the page is writing already.
export function startWriting(kind) {
  if (writing !== null) return false;
  writing = kind;
  written = new Promise((resolve) => { endWriting = resolve; });
  return true;
}
export function stopWriting() {
  writing = null;
  endWriting();
}
// Resolves once the page writes into no folder.
export const whenNotWriting = () => written;

// A widened image in memory, not yet where it belongs.
export const inMemory = (entry) => entry.state === 'widened' || entry.state === 'saved' || entry.state === 'notWritten';

// A widened image from a folder the page may write into, not yet written
// back.
export const mayWriteInPlace = (entry) => entry.place !== null && inMemory(entry);

// An image of a folder the page may write into that is widened on the disk
// (it was so when read, or the page wrote it), beside its backup, and not
// yet put back: one whose original may be put back.
export const mayPutBack = (entry) => entry.place !== null && entry.backup !== null &&
  (entry.state === 'already' || entry.state === 'inPlace' || entry.state === 'notPutBack');

// A file opened with the app, widened already, whose folder has not been
// chosen yet: its original may be put back once it is.
export const mayPutBackAtHome = (entry) => entry.launched !== null && entry.place === null && entry.state === 'already';

// A file opened with the app whose original its row can put back: in its
// folder beside its backup, or widened already where it was opened.
export const putsBackAlone = (entry) => entry.launched !== null && (mayPutBack(entry) || mayPutBackAtHome(entry));
