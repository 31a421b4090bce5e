// The list: its rows' entries in order, and every change to them, each a
// function named for what happened; the folders taken in, each with how
// many of its files were left out; which generation of the list is shown;
// and what, if anything, is being written into its folders. Nothing else
// changes these: the other modules ask for a change here, and each change
// tells the one subscriber (rows.js, which draws) what it changed.
//
// A row's state is one of:
//   waiting      no answer yet
//   widened      widened by the page, and saved nowhere yet
//   saved        saved through the save dialog or as a download
//   notWritten   as widened, but a write into its folder left the image as
//                it was, or the save dialog was pointed at an original;
//                `why` says which
//   inPlace      written into its folder, beside its backup
//   already      179120 bytes on the disk: nothing to do
//   cutShort     its backup beside it, then part of what widening appends,
//                and no new header: a widening cut short
//   backup       a backup, never widened
//   refused      the tool refused it (`key` says why)
//   broken       the tool could not start
//   failed       the tool could not be run on it
//   putBack      its original put back from its backup
//   notPutBack   as before (`was`), its original not put back; `why` says
//                why
//
// An entry holds what is known of its file, each once: its name and path;
// `file`, the File its original was read from (as the page last read or
// wrote it), never its bytes, nor those of its widened image, which the
// tool makes again from it when a save asks; `size` and `fingerprint` (a
// promise of it, taken soon after), what it held as it was read; the older
// backup beside it; and where it
// is, for writing into its folder (`place`), or, for a file the page has
// the handle of but not its folder, that handle (`home`).
import { WIDENED_SIZE, backupName } from './names.js';

let entries = [];
let folders = [];
// Bumped when the list is cleared: work begun for an older list is dropped.
let generation = 0;
// 'save' or 'putBack' while the page writes into folders, with what waits
// for it to end.
let writing = null;
let written = Promise.resolve();
let endWriting = () => {};

// The one subscriber, told of each change: 'added' (entries added
// together, in order), 'changed' (an entry), 'removed' (entries taken off
// the list), 'cleared' (every entry gone), or 'count' (the list as a whole:
// its folders, or what it writes).
let subscriber = () => {};
export function subscribe(told) {
  subscriber = told;
}
const tell = (what, about = null) => subscriber(what, about);

export const allEntries = () => entries;
export const currentGeneration = () => generation;
export const isCurrent = (chosenIn) => chosenIn === generation;

// New rows' entries, waiting for their answers, added together: each as
// `about` gives it. `place` is where a folder's image is, for writing it
// back ({ handle, parent, top }, the folder taken in, whose permission it
// needs); `home` the handle of a file opened with the installed app.
export function addEntries(abouts) {
  const added = abouts.map(({ name, path = name, file = null, folder = null, backup = null, place = null, home = null }) => ({
    name, path, file, size: null, folder, backup, place: place && { ...place }, home, launched: home !== null,
    state: 'waiting', why: null, was: null, key: '', said: '', fingerprint: null,
  }));
  entries.push(...added);
  tell('added', added);
  return added;
}

// Settled with the tool's answer: `read` is the file as it was read (its
// size; for a widened image, its fingerprint; whether it is cut short
// beside its backup; whether its backup holds its own bytes; the sample's
// bytes as a File, which the tool made).
export function settle(entry, outcome, read) {
  if (outcome.backup) {
    entry.state = 'backup';
  } else {
    entry.size = read.size;
    const last = outcome.said[outcome.said.length - 1];
    entry.key = last ? last.key : '';
    entry.said = outcome.said.map((message) => message.text.trim()).join(' ');
    if (read.sameAsBackup && entry.backup) entry.backup = { ...entry.backup, same: true };
    if (read.file) entry.file = read.file;
    if (outcome.widened) {
      entry.state = 'widened';
      entry.fingerprint = read.fingerprint;
    } else if (read.cutShort) {
      entry.state = 'cutShort';
    } else {
      // An image widened already is no failure.
      entry.state = entry.key === 'wrong-size' && entry.size === WIDENED_SIZE ? 'already' : 'refused';
    }
  }
  tell('changed', entry);
}

// Settled with no answer: the tool could not start, or could not be run.
export function settleUnanswered(entry, broken) {
  entry.state = broken ? 'broken' : 'failed';
  tell('changed', entry);
}

// The state a row shows: under a put back that left it as it was, what it
// was before.
export const shownState = (entry) => (entry.state === 'notPutBack' ? entry.was : entry.state);

// An image the page widened, not written back where it came from: one that
// may be saved.
export const widenedHere = (entry) => ['widened', 'saved', 'notWritten'].includes(shownState(entry));

// Saved through the save dialog or as a download; a row in its folder
// already, or put back, stays as it is.
export function saved(entry) {
  if (!widenedHere(entry) || entry.state === 'saved') return;
  entry.state = 'saved';
  entry.why = null;
  tell('changed', entry);
}

// Not saved where the save dialog pointed, and why: at the original's own
// file, where the page wrote the original's bytes back where the browser
// had emptied it, and saved nothing over it; at another image; or the
// original could not be read again as it was. `home`, where it is not
// null, is the original's handle, for writing the image into its folder
// beside its backup, and `file` that file as it now stands.
export function keptOriginal(entry, why, home = null, file = null) {
  entry.state = 'notWritten';
  entry.why = why;
  if (home && !entry.place) entry.home = home;
  if (file) entry.file = file;
  tell('changed', entry);
}

// The folder chosen for an image with a home (a file opened with the app,
// or the original a save dialog was pointed at), where it was found: its
// place, for one write, and the older backup beside it.
export function foundInItsFolder(entry, place, backup) {
  entry.place = { ...place, once: true };
  entry.backup = backup;
  tell('changed', entry);
}

// The folder chosen does not hold the image, or it was not there.
export function notInItsFolder(entry, why) {
  entry.state = 'notWritten';
  entry.why = why;
  tell('changed', entry);
}

// A place found for one write only, given up when that write did not
// happen (the question cancelled, or the page busy): offered as before,
// and nowhere else.
export function placeGivenUp(entry) {
  if (!entry.place || !entry.place.once || entry.state === 'inPlace') return;
  entry.place = null;
  entry.backup = null;
  tell('changed', entry);
}

// Written into its folder beside its backup, which holds what was read,
// under the name it was written by.
export function writtenInPlace(entry) {
  entry.state = 'inPlace';
  entry.why = null;
  entry.backup = { name: backupName(entry.name), lastModified: Date.now(), file: null, replaced: true, same: false };
  tell('changed', entry);
}

// Left as it was by a write into its folder, and why.
export function notWritten(entry, why) {
  entry.state = 'notWritten';
  entry.why = why;
  tell('changed', entry);
}

// Its original put back from its backup, which is kept.
export function putBack(entry) {
  entry.state = 'putBack';
  entry.why = null;
  tell('changed', entry);
}

// Its original not put back, and why; it is as it was.
export function notPutBack(entry, why) {
  if (entry.state !== 'notPutBack') entry.was = entry.state;
  entry.state = 'notPutBack';
  entry.why = why;
  tell('changed', entry);
}

// A file opened with the app that was widened already, and had its backup
// found beside it in the folder chosen: it may be put back.
export function foundWithBackup(entry, place, backup) {
  entry.place = place;
  entry.backup = backup;
  tell('changed', entry);
}

// A folder taken in: `key` tells it apart from another (its handle, or its
// name where the browser gives none), `leftOut` counts its files that were
// no images.
export function addFolder(key, leftOut) {
  const folder = { key, leftOut };
  folders.push(folder);
  tell('count');
  return folder;
}
export const allFolders = () => folders;
export const leftOutCount = () => folders.reduce((sum, folder) => sum + folder.leftOut, 0);

// Gone: a folder taken in again, its rows and its count, for the new ones.
export function removeFolder(folder) {
  const gone = entries.filter((entry) => entry.folder === folder);
  entries = entries.filter((entry) => entry.folder !== folder);
  folders = folders.filter((other) => other !== folder);
  tell('removed', gone);
}

// Gone: starting over, every row goes, and every widened image with it.
export function clearEntries() {
  ++generation;
  entries = [];
  folders = [];
  tell('cleared');
}

export const writingKind = () => writing;
// Starts writing of `kind`; false where the page is writing already.
export function startWriting(kind) {
  if (writing !== null) return false;
  writing = kind;
  written = new Promise((resolve) => { endWriting = resolve; });
  tell('count');
  return true;
}
export function stopWriting() {
  writing = null;
  endWriting();
  tell('count');
}
// Resolves once the page writes into no folder.
export const whenNotWriting = () => written;

// A widened image from a folder the page may write into, not yet written
// back.
export const mayWriteInPlace = (entry) => entry.place !== null && widenedHere(entry);

// Where saving into the folder would replace an older backup of the image
// that holds other bytes than its own: a person is to know of it first.
export const replacesBackup = (entry) => entry.backup !== null && entry.backup.replaced && !entry.backup.same &&
  mayWriteInPlace(entry);

// An image of a folder the page may write into that is widened on the disk
// (it was so when read, or the page wrote it), or was cut short as it was
// widened, beside its backup, and not yet put back: one whose original may
// be put back.
export const mayPutBack = (entry) => entry.place !== null && entry.backup !== null &&
  ['already', 'inPlace', 'cutShort'].includes(shownState(entry));

// Every image of a folder the page may write into that putting the
// originals back looks at: each that has its answer, a backup never.
export const putBackLooksAt = (entry) => entry.place !== null &&
  !['waiting', 'backup', 'broken', 'failed', 'putBack'].includes(entry.state);

// A file opened with the app, widened already, whose folder has not been
// chosen yet: its original may be put back once it is.
export const mayPutBackAtHome = (entry) => entry.launched && entry.place === null && entry.state === 'already';

// A file opened with the app whose original its row can put back: in its
// folder beside its backup, or widened already where it was opened.
export const putsBackAlone = (entry) => entry.launched && (mayPutBack(entry) || mayPutBackAtHome(entry));
