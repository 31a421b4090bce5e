// Writing into the person's folders and files, the one place the page does
// it: whether the browser lets a page write into a folder at all, the
// browser's question for a folder, the folder dialog opened where a file
// is, a file written whole, and a file replaced only where it is as it was
// read. Saving (save.js) and putting back (put-back.js) write through these.
import { backupName } from './names.js';

// Where the browser lets a page write into a folder the person gives it
// (Chrome and Edge on a computer), a folder is opened and saved into. Found
// before the page is painted, as start.js shows it; the program finds it
// the same way.
export const FOLDERS_WRITABLE = typeof window.showDirectoryPicker === 'function' && typeof FileSystemHandle === 'function' &&
  typeof FileSystemHandle.prototype.requestPermission === 'function';

// The browser's own question ("Save changes to ...?"), once for each
// folder, and the answer for each: true only for yes.
export async function askToWrite(folders) {
  const allowed = new Map();
  for (const folder of folders) {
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

// The folder dialog opened where a file is (a file opened with the
// installed app, or the original a save dialog was pointed at), so that the
// person only confirms it; and where in the folder chosen that very file is
// (in it, or in a folder within): its handle, its folder's, and the folder
// chosen, with the file beside it that writing its backup would replace.
// Null where the dialog was cancelled; where the folder does not hold the
// file, why ({ missing }).
export async function chooseItsFolder(handle) {
  let top = null;
  try {
    top = await window.showDirectoryPicker({ id: 'imgwiden', startIn: handle });
  } catch (error) {
    return null;
  }
  const path = await top.resolve(handle).catch(() => null);
  if (!path || path.length === 0) return { missing: 'notInFolder' };
  try {
    let parent = top;
    for (const name of path.slice(0, -1)) parent = await parent.getDirectoryHandle(name);
    const found = await parent.getFileHandle(path[path.length - 1]);
    const wanted = backupName(found.name);
    const older = await parent.getFileHandle(wanted).then((backup) => backup.getFile()).catch(() => null);
    return {
      place: { handle: found, parent, top },
      backup: older && { name: wanted, lastModified: older.lastModified, file: older, replaced: true, same: false },
    };
  } catch (error) {
    return { missing: 'gone' };
  }
}

// Writes `data` (bytes, a Blob, or a stream of bytes) into the file of
// `handle` whole, through a writable stream, which leaves what stood there
// as it was until it closes. True once it is closed.
export async function writeFile(handle, data) {
  let writable = null;
  try {
    writable = await handle.createWritable();
    if (data instanceof ReadableStream) {
      // Piped, which closes the file at the stream's end.
      await data.pipeTo(writable);
    } else {
      await writable.write(data);
      await writable.close();
    }
    return true;
  } catch (error) {
    // A failed write or close has already ended the stream in Chromium,
    // its swap file removed; the abort is for a browser that keeps it open.
    if (writable) await writable.abort().catch(() => {});
    return false;
  }
}

// Writes `bytes` as the file `name` in `folder`, whole. A file that was not
// there before and could not be written whole goes again; nothing is
// written through a link (the browser shows none) or into a folder of that
// name. A file found there is written through the handle it was found by:
// each call is a trip to the browser.
export async function writeWhole(folder, name, bytes) {
  let handle = null;
  try {
    handle = await folder.getFileHandle(name);
  } catch (error) {
    if (error.name !== 'NotFoundError') return false;
  }
  const existed = handle !== null;
  try {
    handle ||= await folder.getFileHandle(name, { create: true });
  } catch (error) {
    return false;
  }
  if (await writeFile(handle, bytes)) return true;
  if (!existed) await folder.removeEntry(name).catch(() => {});
  return false;
}

// Whether the file of `handle` is still as `read` (a File of it as it was
// read) says: of that size and that date. 'gone' where it is no more.
async function asRead(handle, read) {
  try {
    const now = await handle.getFile();
    return now.size === read.size && now.lastModified === read.lastModified ? null : 'changed';
  } catch (error) {
    return 'gone';
  }
}

// Replaces the file of `handle` whole with `data`, only where it is as it
// was read (`read`, a File of it then, the caller having looked at what it
// held): its writable stream opened first, which a read-only file refuses;
// then `before()`, which may give a reason to write nothing (the image's
// backup is written there); then the file looked at again, of the size and
// the date it was read with, and written. Returns null, or why the file was
// left as it was: 'readOnly', 'changed', 'gone', 'failed' (it could not be
// written, and is as it was), or what `before` gave.
export async function replaceChecked(handle, read, data, before = async () => null) {
  let writable = null;
  try {
    writable = await handle.createWritable();
  } catch (error) {
    return error.name === 'NoModificationAllowedError' ? 'readOnly' : 'failed';
  }
  let problem = null;
  try {
    problem = (await before()) || (await asRead(handle, read));
  } catch (error) {
    problem = 'gone';
  }
  if (problem !== null) {
    await writable.abort().catch(() => {});
    return problem;
  }
  try {
    await writable.write(data);
    await writable.close();
    return null;
  } catch (error) {
    await writable.abort().catch(() => {});
    return 'failed';
  }
}
