// Saving out: one image, or all of them in one .zip, through the browser's
// save dialog or as a download; and the images of a folder written back
// into it in place, each beside its backup, as the program does.
import { downloadZip } from 'client-zip';
import { FOLDERS_WRITABLE, askToWrite, chooseItsFolder, replaceChecked, writeFile, writeWhole } from './folders.js';
import {
  allEntries, currentGeneration, foundInItsFolder, isCurrent, keptOriginal, mayWriteInPlace, notInItsFolder, notWritten,
  placeGivenUp, saved, startWriting, stopWriting, widenedHere, writtenInPlace,
} from './list.js';
import { SOURCE_SIZE, backupName, sameName } from './names.js';
import { fingerprintOf, readWhole, runTool, tool } from './tool.js';

const ZIP_NAME = 'imgwiden-widened.zip';

// Saves what make() gives under `name`: through the browser's save dialog
// where it has one for pages, so that it can go straight onto a stick;
// elsewhere, or where the dialog cannot open, as a download. make(true)
// may give a stream, written into the file as it comes; make(false) gives
// a Blob. True once it is saved or its download has started; a cancelled
// dialog, or a file the dialog's place would not take, saves nothing. A
// file the dialog was pointed at that is an original, or any other image
// the tool widens, is not written over: `refused(handle, found)` is told
// of it instead; `own` is the image being saved, with its original's
// bytes, for writing them back where the dialog emptied that original.
async function saveAs(name, make, refused, own = null) {
  if (typeof window.showSaveFilePicker === 'function') {
    let handle = null;
    try {
      handle = await window.showSaveFilePicker({ suggestedName: name });
    } catch (error) {
      if (error && error.name === 'AbortError') return false;
    }
    if (handle) {
      const found = await imageAt(handle, own);
      if (found) {
        await refused(handle, found);
        return false;
      }
      return writeFile(handle, await make(true));
    }
  }
  const url = URL.createObjectURL(await make(false));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  // The download has its own hold on the bytes once it has started.
  setTimeout(() => URL.revokeObjectURL(url), 1000);
  return true;
}

const blobOf = (bytes) => new Blob([bytes], { type: 'application/octet-stream' });

// Whether the file `file` holds what an entry's original held as it was
// read; false where it cannot be read.
const holdsOriginal = async (entry, file) => {
  try {
    return file.size === entry.size && (await fingerprintOf(await readWhole(file))) === (await entry.fingerprint);
  } catch (error) {
    return false;
  }
};

// An entry's original read again, as the image is saved, and widened again:
// { original, widened }, or, where it cannot be read again, or holds other
// bytes than it was read with, why nothing is saved from it
// ({ why: 'unreadable' or 'changedSince' }).
async function widenedAgain(entry) {
  let original = null;
  try {
    if (entry.file.size !== entry.size) return { why: 'changedSince' };
    original = await readWhole(entry.file);
  } catch (error) {
    return { why: 'unreadable' };
  }
  if (original.length !== entry.size || (await fingerprintOf(original)) !== (await entry.fingerprint)) return { why: 'changedSince' };
  const { widened } = runTool(await tool, entry.name, original);
  return widened ? { original, widened: widened.slice() } : { why: 'changedSince' };
}

// Whether `handle`, which the save dialog gave, is the file an entry's
// original was read from: the same file, where the page has its handle; or
// else a file of its name that holds its original, or that holds another
// where the file the page read no longer reads as it did: then it is that
// file, emptied by the browser as its dialog gave it (Chromium empties a
// file chosen there at once), or changed since it was read.
async function isOriginalOf(entry, handle, now) {
  for (const known of [entry.place && entry.place.handle, entry.home]) {
    if (known && await handle.isSameEntry(known).catch(() => false)) return true;
  }
  if (!entry.file || !sameName(handle.name, entry.name)) return false;
  return (await holdsOriginal(entry, now)) || !(await holdsOriginal(entry, entry.file));
}

// What stands where the save dialog points: the original of an entry on
// the list ({ entry, now }, `now` the file as it then stands, or null where
// the browser emptied it and the page could not write it back; `changed`
// where it holds other bytes than were read, which stay), any other image
// the tool widens ({ entry: null }), or nothing of the kind (null). The
// page keeps no original's bytes: where the browser emptied the original
// of the image being saved (`own`, with the bytes it was read again with),
// those are written back at once, where it is still empty; the original of
// another cannot be.
async function imageAt(handle, own = null) {
  let now = null;
  try {
    now = await handle.getFile();
  } catch (error) {
    return null;
  }
  for (const entry of allEntries()) {
    if (!widenedHere(entry) || !(await isOriginalOf(entry, handle, now))) continue;
    if (now.size === 0) {
      if (!own || own.entry !== entry || (await replaceChecked(handle, now, own.original)) !== null) return { entry, now: null };
      try {
        now = await handle.getFile();
      } catch (error) {
        return { entry, now: null };
      }
      return { entry, now };
    }
    return { entry, now, changed: !(await holdsOriginal(entry, now)) };
  }
  return now.size === SOURCE_SIZE ? { entry: null, now } : null;
}

// Why a row was not saved where the save dialog pointed, and, for its own
// original, that file as its home, for writing the image into its folder
// beside its backup where the browser lets the page write into a folder.
// The original of another row that the browser emptied, and the page could
// not write back, has that row say so.
function notSavedOver(entry) {
  return async (handle, { entry: original, now, changed }) => {
    if (original && !now) keptOriginal(original, 'originalNotWritten');
    if (original !== entry) keptOriginal(entry, 'anotherImage');
    else if (!now) return;
    else if (changed) keptOriginal(entry, 'originalChanged');
    else if (!FOLDERS_WRITABLE) keptOriginal(entry, 'originalNoFolder');
    else keptOriginal(entry, entry.place ? 'originalInFolder' : 'original', handle, now);
  };
}

// One image saved: its original read again and widened again, or, where it
// cannot be, nothing saved and the row says why.
export async function saveImage(entry) {
  const made = await widenedAgain(entry);
  if (made.why) {
    notWritten(entry, made.why);
    return;
  }
  if (await saveAs(entry.name, () => blobOf(made.widened), notSavedOver(entry), { entry, original: made.original })) saved(entry);
}

// Names in a zip must differ, and not only in case, which Windows and
// macOS do not tell apart: a second disk.d88 becomes "disk (2).d88".
function distinctNames(names) {
  const taken = new Set();
  return names.map((name) => {
    const dot = name.lastIndexOf('.') > 0 ? name.lastIndexOf('.') : name.length;
    let unique = name;
    for (let n = 2; taken.has(unique.toLowerCase()); ++n) unique = `${name.slice(0, dot)} (${n})${name.slice(dot)}`;
    taken.add(unique.toLowerCase());
    return unique;
  });
}

// Every widened image in one zip, each widened again from its original as
// the zip is written, so that no more than one is held at a time: into a
// file the dialog gave, as the zip is made, or as a download. An image
// whose original cannot be read again as it was read is left out, and its
// row says why. A zip is never saved over an image: the rows say nothing
// of it, as none of them was saved.
export async function saveAllImages() {
  const images = allEntries().filter(widenedHere);
  const names = distinctNames(images.map((entry) => entry.name));
  const zipped = new Set();
  async function* inputs() {
    for (const [i, entry] of images.entries()) {
      const made = await widenedAgain(entry);
      if (made.why) {
        notWritten(entry, made.why);
        continue;
      }
      zipped.add(entry);
      yield { name: names[i], input: made.widened, lastModified: new Date() };
    }
  }
  const refused = async (handle, { entry: original, now }) => {
    if (original && !now) keptOriginal(original, 'originalNotWritten');
  };
  if (await saveAs(ZIP_NAME, (streamed) => (streamed ? downloadZip(inputs()).body : downloadZip(inputs()).blob()), refused)) {
    for (const entry of zipped) saved(entry);
  }
}

// The images of each folder written back into it, one after another, once
// the browser's own question for that folder ("Save changes to ...?") has
// been answered yes. Nothing is written before; a folder whose question is
// cancelled keeps every row as it was. Each row says what became of its
// image as soon as that is known.
export async function saveIntoFolders() {
  await writeIntoFolders(allEntries().filter(mayWriteInPlace));
}

// The entries' images written into their folders, after the browser's
// question for each folder.
async function writeIntoFolders(chosen) {
  if (chosen.length === 0 || !startWriting('save')) return;
  const chosenIn = currentGeneration();
  try {
    const allowed = await askToWrite(chosen.map((entry) => entry.place.top));
    performance.mark('imgwiden-writing');
    // Each image is read again while the one before it is written: a read
    // changes nothing, and each write still waits for the checks of its own.
    const readNext = (i) => (i < chosen.length && allowed.get(chosen[i].place.top) ? readInPlace(chosen[i]) : null);
    let next = readNext(0);
    for (let i = 0; i < chosen.length; ++i) {
      const read = await next;
      next = readNext(i + 1);
      if (!isCurrent(chosenIn)) return;
      if (read === null) continue;
      const entry = chosen[i];
      const why = read.why || (await writeInPlace(entry, read));
      if (why === null) writtenInPlace(entry);
      else notWritten(entry, why);
    }
  } finally {
    performance.mark('imgwiden-written');
    stopWriting();
  }
}

// An image with a home, written back into its folder: the folder chosen
// must hold that very file, or nothing is written and the row says why.
// Then the file is written as a folder's images are, after the browser's
// question, through the folder the person gave: no other file of it is
// touched. An older backup there that holds the image's own bytes is only
// refreshed.
export async function saveIntoItsFolder(entry) {
  if (!entry.home || entry.state === 'inPlace') return;
  const chosen = await chooseItsFolder(entry.home);
  if (!chosen) return;
  if (chosen.missing) {
    notInItsFolder(entry, chosen.missing);
    return;
  }
  const older = chosen.backup;
  foundInItsFolder(entry, chosen.place, older && { ...older, same: await holdsOriginal(entry, older.file) });
  await writeIntoFolders([entry]);
  placeGivenUp(entry);
}

// One image's original read again from the disk, for its writing back:
// { now, original, widened }, `now` the file as it was read; or { why } where
// it cannot be written from, as it no longer holds what it was read with (a
// change that keeps the size and the date, as a FAT stick keeps a date
// within two seconds, shows only so).
async function readInPlace(entry) {
  let now = null;
  let original = null;
  try {
    now = await entry.place.handle.getFile();
  } catch (error) {
    return { why: 'gone' };
  }
  if (now.size !== entry.size) return { why: 'changed' };
  try {
    original = await readWhole(now);
  } catch (error) {
    // A File reads only as its file was when the browser gave it.
    return { why: 'changed' };
  }
  if (original.length !== entry.size || (await fingerprintOf(original)) !== (await entry.fingerprint)) return { why: 'changed' };
  const { widened } = runTool(await tool, entry.name, original);
  return widened ? { now, original, widened: widened.slice() } : { why: 'changed' };
}

// One image written back in place, in the program's order and with its
// promises, from its original as `readInPlace` read it: the image made sure
// of (its writable stream opened, which a read-only file refuses); then its
// backup, <image>.bak, written whole with those bytes and closed, an older
// one refreshed; then the image replaced whole, where it has not changed
// since it was read. Returns null, or why the image was left as it is.
async function writeInPlace(entry, { now, original, widened }) {
  const { handle, parent } = entry.place;
  const why = await replaceChecked(handle, now, widened,
    async () => ((await writeWhole(parent, backupName(entry.name), original)) ? null : 'backupFailed'));
  return why === 'failed' ? 'imageFailed' : why;
}
