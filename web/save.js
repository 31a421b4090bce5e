// Saving out: one image, or all of them in one .zip, through the browser's
// save dialog or as a download; and the images of a folder written back
// into it in place, each beside its backup, as the program does.
import { downloadZip } from 'client-zip';
import { FOLDERS_WRITABLE } from './folders.js';
import {
  allEntries, currentGeneration, foundInItsFolder, isCurrent, keptOriginal, mayWriteInPlace, notInItsFolder, notWritten,
  placeGivenUp, saved, startWriting, stopWriting, writtenInPlace,
} from './list.js';
import { SOURCE_SIZE, backupName, sameName } from './names.js';
import { renderRow, renderSummary } from './rows.js';
import { readAtMost } from './tool.js';

const ZIP_NAME = 'imgwiden-widened.zip';

// Saves what makeBlob() gives under `name`: through the browser's save
// dialog where it has one for pages, so that it can go straight onto a
// stick; elsewhere, or where the dialog cannot open, as a download. True
// once it is saved or its download has started; a cancelled dialog, or a
// file the dialog's place would not take, saves nothing. A file the dialog
// was pointed at that is an original, or any other image the tool widens,
// is not written over: `refused(handle, found)` is told of it instead.
async function saveAs(name, makeBlob, refused) {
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
      try {
        const writable = await handle.createWritable();
        await writable.write(await makeBlob());
        await writable.close();
        return true;
      } catch (error) {
        return false;
      }
    }
  }
  const url = URL.createObjectURL(await makeBlob());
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
const sameBytes = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

// Whether `handle`, which the save dialog gave, is the file an entry's
// original was read from: the same file, where the page has its handle; or
// else a file of its name that holds its original, or that the browser
// emptied as its dialog gave it (Chromium empties a file chosen there at
// once), which the page knows by the file it read no longer reading as it
// did.
async function isOriginalOf(entry, handle, now) {
  for (const known of [entry.place && entry.place.handle, entry.launched, entry.home && entry.home.handle]) {
    if (known && await handle.isSameEntry(known).catch(() => false)) return true;
  }
  if (!entry.file || !sameName(handle.name, entry.name)) return false;
  if (now.size === entry.original.length) return sameBytes(new Uint8Array(await now.arrayBuffer()), entry.original);
  return readAtMost(entry.file).then((bytes) => !sameBytes(bytes, entry.original), () => true);
}

// What stands where the save dialog points: the original of an entry on
// the list ({ entry }), any other image the tool widens ({ entry: null }),
// or nothing of the kind (null). An original the browser emptied is written
// back whole at once, its bytes as they were read.
async function imageAt(handle) {
  let now = null;
  try {
    now = await handle.getFile();
  } catch (error) {
    return null;
  }
  for (const entry of allEntries()) {
    if (!entry.original || !(await isOriginalOf(entry, handle, now))) continue;
    if (now.size !== entry.original.length) {
      try {
        const writable = await handle.createWritable();
        await writable.write(entry.original);
        await writable.close();
        now = await handle.getFile();
      } catch (error) {
        return { entry, now: null };
      }
    }
    return { entry, now };
  }
  return now.size === SOURCE_SIZE ? { entry: null, now } : null;
}

// Why a row was not saved where the save dialog pointed, and, for its own
// original, that file as its home, for writing the image into its folder
// beside its backup where the browser lets the page write into a folder.
function notSavedOver(entry) {
  return async (handle, { entry: original, now }) => {
    if (original !== entry) {
      keptOriginal(entry, null, 'anotherImage');
    } else if (!now) {
      keptOriginal(entry, null, 'originalNotWritten');
    } else if (!FOLDERS_WRITABLE) {
      keptOriginal(entry, null, 'originalNoFolder');
    } else {
      keptOriginal(entry, { handle, size: now.size, lastModified: now.lastModified }, entry.place ? 'originalInFolder' : 'original');
    }
    renderRow(entry);
    renderSummary();
  };
}

export async function saveImage(entry) {
  if (await saveAs(entry.name, () => blobOf(entry.image), notSavedOver(entry))) {
    saved(entry);
    renderRow(entry);
    renderSummary();
  }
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
// of them was saved.
export async function saveAllImages() {
  const images = allEntries().filter((entry) => entry.image !== null);
  if (await saveAs(ZIP_NAME, () => downloadZip(distinctNames(images)).blob(), async () => {})) {
    for (const entry of images) {
      saved(entry);
      renderRow(entry);
    }
    renderSummary();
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
// question for each folder. Returns whether the page could write at all.
async function writeIntoFolders(chosen) {
  if (chosen.length === 0 || !startWriting('save')) return false;
  const chosenIn = currentGeneration();
  renderSummary();
  try {
    const allowed = await askToWrite(chosen);
    performance.mark('imgwiden-writing');
    for (const entry of chosen) {
      if (!isCurrent(chosenIn)) return true;
      if (!allowed.get(entry.place.folder)) continue;
      const why = await writeInPlace(entry);
      if (why === null) writtenInPlace(entry);
      else notWritten(entry, why);
      renderRow(entry);
      renderSummary();
    }
    performance.mark('imgwiden-written');
    return true;
  } finally {
    stopWriting();
    renderSummary();
  }
}

// The folder dialog opened where an entry's home is (a file opened with the
// installed app, or the original a save dialog was pointed at), so that
// the person only confirms it; and where in the folder chosen that very
// file is (in it, or in a folder within): its handle and its folder's, with
// the older backup beside it. Null where the dialog was cancelled; the
// folder alone where it does not hold the file ({ folder, missing }).
export async function chooseItsFolder(handle) {
  let folder = null;
  try {
    folder = await window.showDirectoryPicker({ id: 'imgwiden', startIn: handle });
  } catch (error) {
    return null;
  }
  const path = await folder.resolve(handle).catch(() => null);
  if (!path || path.length === 0) return { folder, missing: 'notInFolder' };
  try {
    let parent = folder;
    for (const name of path.slice(0, -1)) parent = await parent.getDirectoryHandle(name);
    const found = await parent.getFileHandle(path[path.length - 1]);
    const wanted = backupName(found.name);
    const older = await parent.getFileHandle(wanted).then((backup) => backup.getFile()).catch(() => null);
    return { place: { handle: found, parent, folder }, backup: older && { name: wanted, lastModified: older.lastModified } };
  } catch (error) {
    return { folder, missing: 'gone' };
  }
}

// An image with a home, written back into its folder: the folder chosen
// must hold that very file, or nothing is written and the row says why.
// Then the file is written as a folder's images are, after the browser's
// question, through the folder the person gave: no other file of it is
// touched.
export async function saveIntoItsFolder(entry) {
  if (!entry.home || entry.state === 'inPlace') return;
  const chosen = await chooseItsFolder(entry.home.handle);
  if (!chosen) return;
  if (chosen.missing) notInItsFolder(entry, chosen.missing);
  else foundInItsFolder(entry, chosen.place, chosen.backup);
  renderRow(entry);
  renderSummary();
  if (chosen.missing) return;
  await writeIntoFolders([entry]);
  placeGivenUp(entry);
  renderRow(entry);
  renderSummary();
}

// The browser's own question ("Save changes to ...?"), once for each
// folder of the entries, and the answer for each: true only for yes.
export async function askToWrite(chosen) {
  const allowed = new Map();
  for (const { place: { folder } } of chosen) {
    if (allowed.has(folder)) continue;
    let answer = 'denied';
    try {
      answer = await folder.requestPermission({ mode: 'readwrite' });
    } catch (error) {
      // asked for at a moment the browser did not allow: no
    }
    allowed.set(folder, answer === 'granted');
  }
  return allowed;
}

// Writes `bytes` as the file `name` in `folder`, whole, through a writable
// stream, which leaves what stood there as it was until it closes. True
// once it is closed. A file that was not there before and could not be
// written whole goes again; nothing is written through a link (the browser
// shows none) or into a folder of that name. A file found there is written
// through the handle it was found by: each call is a trip to the browser.
async function writeWhole(folder, name, bytes) {
  let handle = null;
  try {
    handle = await folder.getFileHandle(name);
  } catch (error) {
    if (error.name !== 'NotFoundError') return false;
  }
  const existed = handle !== null;
  let writable = null;
  try {
    handle ||= await folder.getFileHandle(name, { create: true });
    writable = await handle.createWritable();
    await writable.write(bytes);
    await writable.close();
    return true;
  } catch (error) {
    // A failed write or close has already ended the stream in Chromium,
    // its swap file removed; the abort is for a browser that keeps it open.
    if (writable) await writable.abort().catch(() => {});
    if (!existed) await folder.removeEntry(name).catch(() => {});
    return false;
  }
}

// One image written back in place, in the program's order and with its
// promises: the image made sure of (its writable stream opened, which a
// read-only file refuses); then its backup, <image>.bak, written whole with
// the bytes that were read and closed, an older one refreshed; then the
// image replaced whole. An image whose backup could not be written is left
// as it is, and so is one that changed on disk since it was read. Returns
// null, or why the image was left as it is.
async function writeInPlace(entry) {
  const { handle, parent, original, size, lastModified } = entry.place;
  const changed = async () => {
    const file = await handle.getFile();
    return file.size !== size || file.lastModified !== lastModified;
  };
  try {
    if (await changed()) return 'changed';
  } catch (error) {
    return 'gone';
  }
  let image = null;
  try {
    image = await handle.createWritable();
  } catch (error) {
    return error.name === 'NoModificationAllowedError' ? 'readOnly' : 'imageFailed';
  }
  let problem = null;
  try {
    if (!(await writeWhole(parent, backupName(entry.name), original))) problem = 'backupFailed';
    else if (await changed()) problem = 'changed';
  } catch (error) {
    problem = 'gone';
  }
  if (problem !== null) {
    await image.abort().catch(() => {});
    return problem;
  }
  try {
    await image.write(entry.image);
    await image.close();
    return null;
  } catch (error) {
    await image.abort().catch(() => {});
    return 'imageFailed';
  }
}
