// Saving out: one image, or all of them in one .zip, through the browser's
// save dialog or as a download; and the images of a folder written back
// into it in place, each beside its backup, as the program does.
import { downloadZip } from 'client-zip';
import { allEntries, currentGeneration, isCurrent, mayWriteInPlace, startWriting, stopWriting } from './list.js';
import { renderRow, renderSummary } from './rows.js';

const ZIP_NAME = 'imgwiden-widened.zip';

// Saves what makeBlob() gives under `name`: through the browser's save
// dialog where it has one for pages, so that it can go straight onto a
// stick; elsewhere, or where the dialog cannot open, as a download. True
// once it is saved or its download has started; a cancelled dialog, or a
// file the dialog's place would not take, saves nothing.
async function saveAs(name, makeBlob) {
  if (typeof window.showSaveFilePicker === 'function') {
    let handle = null;
    try {
      handle = await window.showSaveFilePicker({ suggestedName: name });
    } catch (error) {
      if (error && error.name === 'AbortError') return false;
    }
    if (handle) {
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

// A row saved shows it, unless it is in its folder already.
function markSaved(saved) {
  for (const entry of saved) {
    if (entry.saved === null) entry.saved = 'saved';
    renderRow(entry);
  }
}

export async function saveImage(entry) {
  if (await saveAs(entry.name, () => blobOf(entry.image))) markSaved([entry]);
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

export async function saveAllImages() {
  const images = allEntries().filter((entry) => entry.image !== null);
  if (await saveAs(ZIP_NAME, () => downloadZip(distinctNames(images)).blob())) markSaved(images);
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
      entry.problem = await writeInPlace(entry);
      if (entry.problem === null) {
        entry.saved = 'in-place';
        entry.place.original = null;
        entry.backup = { name: entry.backup ? entry.backup.name : `${entry.name}.bak`, lastModified: Date.now() };
      }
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

// A file opened with the installed app, written back into its folder: the
// folder dialog opens where the file is, so that the person only confirms
// it; the folder chosen must hold that very file (in it, or in a folder
// within), or nothing is written and the row says why. Then the file is
// written as a folder's images are, after the browser's question, through
// the folder the person gave: no other file of it is touched.
export async function saveIntoItsFolder(entry) {
  const { launched } = entry;
  if (!launched || entry.saved === 'in-place') return;
  let folder = null;
  try {
    folder = await window.showDirectoryPicker({ id: 'imgwiden', startIn: launched.handle });
  } catch (error) {
    return;
  }
  const path = await folder.resolve(launched.handle).catch(() => null);
  if (!path || path.length === 0) {
    entry.problem = 'notInFolder';
  } else {
    try {
      let parent = folder;
      for (const name of path.slice(0, -1)) parent = await parent.getDirectoryHandle(name);
      const handle = await parent.getFileHandle(path[path.length - 1]);
      const older = await parent.getFileHandle(`${entry.name}.bak`).then((backup) => backup.getFile()).catch(() => null);
      entry.backup = older && { name: `${entry.name}.bak`, lastModified: older.lastModified };
      entry.place = { ...launched, handle, parent, folder };
      entry.problem = null;
    } catch (error) {
      entry.problem = 'gone';
    }
  }
  renderRow(entry);
  renderSummary();
  if (entry.problem !== null) return;
  await writeIntoFolders([entry]);
  // Not written (the question cancelled, or the page busy): offered as
  // before, and nowhere else.
  if (entry.saved !== 'in-place') {
    entry.place = null;
    renderRow(entry);
    renderSummary();
  }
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
    if (!(await writeWhole(parent, `${entry.name}.bak`, original))) problem = 'backupFailed';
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
