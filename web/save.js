// Saving out: one image, or all of them in one .zip, through the browser's
// save dialog or as a download; and the images of a folder written back
// into it in place, each beside its backup, as the program does.
import { downloadZip } from 'client-zip';
import { FOLDERS_WRITABLE, askToWrite, chooseItsFolder, replaceChecked, writeFile, writeWhole } from './folders.js';
import {
  allEntries, currentGeneration, foundInItsFolder, isCurrent, keptOriginal, mayWriteInPlace, notInItsFolder, notWritten,
  placeGivenUp, saved, startWriting, stopWriting, writtenInPlace,
} from './list.js';
import { SOURCE_SIZE, backupName, sameName } from './names.js';
import { originalOf, readAtMost, sameBytes } from './tool.js';

const ZIP_NAME = 'imgwiden-widened.zip';

// Saves what make() gives under `name`: through the browser's save dialog
// where it has one for pages, so that it can go straight onto a stick;
// elsewhere, or where the dialog cannot open, as a download. make(true)
// may give a stream, written into the file as it comes; make(false) gives
// a Blob. True once it is saved or its download has started; a cancelled
// dialog, or a file the dialog's place would not take, saves nothing. A
// file the dialog was pointed at that is an original, or any other image
// the tool widens, is not written over: `refused(handle, found)` is told
// of it instead.
async function saveAs(name, make, refused) {
  if (typeof window.showSaveFilePicker === 'function') {
    let handle = null;
    try {
      handle = await window.showSaveFilePicker({ suggestedName: name });
    } catch (error) {
      if (error && error.name === 'AbortError') return false;
    }
    if (handle) {
      const found = await imageAt(handle);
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

// Whether the file `now` (of `handle`, which the save dialog gave) holds
// exactly an entry's original.
const holdsOriginal = async (entry, now) => now.size === entry.size &&
  sameBytes(await readAtMost(now, SOURCE_SIZE + 1), await originalOf(entry));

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
  if (await holdsOriginal(entry, now)) return true;
  const original = await originalOf(entry);
  return readAtMost(entry.file).then((bytes) => !sameBytes(bytes, original), () => true);
}

// What stands where the save dialog points: the original of an entry on
// the list ({ entry, now }, `now` the file as it then stands, or null where
// the page could not write the original back; `changed` where it holds
// other bytes than were read, which stay), any other image the tool widens
// ({ entry: null }), or nothing of the kind (null). An original the
// browser emptied is written back whole at once, with the bytes the image
// was widened from, where it is still empty.
async function imageAt(handle) {
  let now = null;
  try {
    now = await handle.getFile();
  } catch (error) {
    return null;
  }
  for (const entry of allEntries()) {
    if (!entry.image || !(await isOriginalOf(entry, handle, now))) continue;
    if (now.size === 0) {
      if (await replaceChecked(handle, now, await originalOf(entry)) !== null) return { entry, now: null };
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
function notSavedOver(entry) {
  return async (handle, { entry: original, now, changed }) => {
    if (original !== entry) keptOriginal(entry, 'anotherImage');
    else if (!now) keptOriginal(entry, 'originalNotWritten');
    else if (changed) keptOriginal(entry, 'originalChanged');
    else if (!FOLDERS_WRITABLE) keptOriginal(entry, 'originalNoFolder');
    else keptOriginal(entry, entry.place ? 'originalInFolder' : 'original', handle, now);
  };
}

export async function saveImage(entry) {
  if (await saveAs(entry.name, () => entry.image, notSavedOver(entry))) saved(entry);
}

// Names in a zip must differ, and not only in case, which Windows and
// macOS do not tell apart: a second disk.d88 becomes "disk (2).d88".
function distinctNames(images) {
  const taken = new Set();
  return images.map(({ name, image }) => {
    const dot = name.lastIndexOf('.') > 0 ? name.lastIndexOf('.') : name.length;
    let unique = name;
    for (let n = 2; taken.has(unique.toLowerCase()); ++n) unique = `${name.slice(0, dot)} (${n})${name.slice(dot)}`;
    taken.add(unique.toLowerCase());
    return { name: unique, input: image, lastModified: new Date() };
  });
}

// A zip is never saved over an image: the rows say nothing of it, as none
// of them was saved. Where it goes into a file the dialog gave, it is
// written as it is made, never held whole.
export async function saveAllImages() {
  const images = allEntries().filter((entry) => entry.image !== null);
  const zip = () => downloadZip(distinctNames(images));
  if (await saveAs(ZIP_NAME, (streamed) => (streamed ? zip().body : zip().blob()), async () => {})) {
    for (const entry of images) saved(entry);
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
    for (const entry of chosen) {
      if (!isCurrent(chosenIn)) return;
      if (!allowed.get(entry.place.top)) continue;
      const why = await writeInPlace(entry);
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
  foundInItsFolder(entry, chosen.place, older && { ...older, same: await holdsOriginal(entry, older.file).catch(() => false) });
  await writeIntoFolders([entry]);
  placeGivenUp(entry);
}

// One image written back in place, in the program's order and with its
// promises: its original read again from the disk, and written nowhere
// unless it is still byte for byte what the image was widened from (a
// change that keeps the size and the date, as a FAT stick keeps a date
// within two seconds, shows only so); the image made sure of (its writable
// stream opened, which a read-only file refuses); then its backup,
// <image>.bak, written whole with those bytes and closed, an older one
// refreshed; then the image replaced whole, where it has not changed
// meanwhile. Returns null, or why the image was left as it is.
async function writeInPlace(entry) {
  const { handle, parent } = entry.place;
  let now = null;
  let original = null;
  try {
    now = await handle.getFile();
  } catch (error) {
    return 'gone';
  }
  try {
    original = await readAtMost(now, SOURCE_SIZE + 1);
  } catch (error) {
    // A File reads only as its file was when the browser gave it.
    return 'changed';
  }
  if (!sameBytes(original, await originalOf(entry))) return 'changed';
  const why = await replaceChecked(handle, now, entry.image,
    async () => ((await writeWhole(parent, backupName(entry.name), original)) ? null : 'backupFailed'));
  return why === 'failed' ? 'imageFailed' : why;
}
