// Files and folders in: chosen in the file dialog, dropped on the page, or,
// where the browser lets a page write into a folder, opened as a folder.
import { addFolder, allFolders, currentGeneration, isCurrent, removeFolder, whenNotWriting } from './list.js';
import { FOLDERS_WRITABLE } from './folders.js';
import { APPLE_DOUBLE, BACKUP_NAME, IMAGE_NAME, backupName, sameName } from './names.js';
import { widenFiles } from './widen.js';

// What is taken from a folder: the images (IMAGE_NAME), whatever the case
// of their names, and the backups beside them.
// The order a file manager shows a folder in: "disk 2" before "disk 10".
// Made when a folder first needs it: a collator takes long to make, and the
// page is to be ready at once.
let collator = null;
const byName = (a, b) => (collator ||= new Intl.Collator(undefined, { numeric: true })).compare(a, b);

// Every file under a folder, with its path in the folder ("保管/保管01.d88")
// and its folder's files beside it. Where the browser hands out the folder
// itself (Chrome, Edge), it is read through that: their older entries
// cannot be read on a page opened from disk, and each file then keeps its
// handle and its folder's, for writing it back in place. Elsewhere
// (Firefox, Safari) through its entry. A folder that cannot be read counts
// as nothing found.
async function filesIn({ handle, entry, top = handle }, path = '') {
  const found = [];
  const here = [];
  const add = (file) => {
    file.siblings = here;
    here.push(file);
  };
  if (handle) {
    try {
      for await (const inner of handle.values()) {
        const innerPath = `${path}${inner.name}`;
        if (inner.kind === 'directory') {
          found.push(...await filesIn({ handle: inner, top }, `${innerPath}/`));
        } else {
          add({ name: inner.name, path: innerPath, file: () => inner.getFile(), place: { handle: inner, parent: handle, top } });
        }
      }
    } catch (error) {
      // what was read so far stands
    }
    return [...found, ...here];
  }
  const reader = entry.createReader();
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject)).catch(() => []);
    if (batch.length === 0) break;
    for (const inner of batch) {
      const innerPath = `${path}${inner.name}`;
      if (inner.isDirectory) {
        found.push(...await filesIn({ entry: inner }, `${innerPath}/`));
      } else if (inner.isFile) {
        add({ name: inner.name, path: innerPath, file: () => new Promise((resolve, reject) => inner.file(resolve, reject)), place: null });
      }
    }
  }
  return [...found, ...here];
}

// The backup beside an image, and the file of the folder's listing it is
// (which is then no row of its own): the file of the name the program
// gives its backup, <image>.bak, in that case or, where there is none, in
// another (on a FAT stick, DISK.D88.BAK is the backup of DISK.D88;
// elsewhere, it is put back from as the scripts put back from it). Its name
// as the folder lists it, its date, the file, and whether writing
// <image>.bak into the folder would replace it, as the file system finds
// the name (on a FAT stick, it would; on a disk whose names have case, only
// the file of that very name).
async function backupOf(image, takeFile) {
  const wanted = backupName(image.name);
  let listed = image.siblings.find((file) => file.name === wanted);
  let file = null;
  let replaced = false;
  if (image.place) {
    try {
      file = await (await image.place.parent.getFileHandle(wanted)).getFile();
      replaced = true;
    } catch (error) {
      // none of that name, as the file system finds names
    }
  } else if (listed) {
    file = await takeFile(listed);
  }
  if (!listed) listed = image.siblings.find((other) => sameName(other.name, wanted));
  if (!file && listed) file = await takeFile(listed);
  if (!file) return { backup: null, listed: null };
  return { backup: { name: listed ? listed.name : wanted, lastModified: file.lastModified, file, replaced, same: false }, listed };
}

// A folder's images, each with its place where the page may write there
// and the backup beside it, and the backups that are beside no image of it,
// as backups, all in the order of their paths; and how many other files it
// holds.
async function scan({ handle, entry }) {
  const top = await handle;
  const inside = await filesIn({ handle: top, entry });
  const takeFile = (found) => found.file().catch(() => null);
  const taken = [];
  const attached = new Set();
  let others = 0;
  for (const found of inside) {
    if (!IMAGE_NAME.test(found.name) || APPLE_DOUBLE.test(found.name)) continue;
    const file = await takeFile(found);
    if (!file) {
      ++others;
      continue;
    }
    const { backup, listed } = await backupOf(found, takeFile);
    if (listed) attached.add(listed);
    taken.push({ file, path: found.path, place: FOLDERS_WRITABLE && found.place ? found.place : null, backup });
  }
  for (const found of inside) {
    // A Mac's own record of a file beside it, which it writes onto a stick
    // and shows no one, is no file of the person's: neither taken nor
    // counted.
    if (IMAGE_NAME.test(found.name) || attached.has(found) || APPLE_DOUBLE.test(found.name)) continue;
    const file = BACKUP_NAME.test(found.name) ? await takeFile(found) : null;
    if (file) taken.push({ file, path: found.path, place: null, backup: null });
    else ++others;
  }
  taken.sort((a, b) => byName(a.path, b.path));
  return { key: top || (entry && entry.name), taken, others };
}

// Whether two keys are the same folder: by its handle, where the browser
// gives one, or else by its name.
async function sameFolder(a, b) {
  if (typeof a === 'string' || typeof b === 'string') return a === b;
  return a.isSameEntry(b).catch(() => false);
}

// Folders taken in: their images go on the list after `files`, the files
// taken in beside them, unless the list was cleared meanwhile. A folder
// that is on the list already has its rows replaced, once the page writes
// into no folder, so that each file has one row.
async function takeFolders(folders, files = []) {
  const chosenIn = currentGeneration();
  const scanned = [];
  for (const folder of folders) scanned.push(await scan(folder));
  await whenNotWriting();
  if (!isCurrent(chosenIn)) return;
  const taken = files.map((file) => ({ file }));
  for (const { key, taken: inFolder, others } of scanned) {
    for (const onList of allFolders()) {
      if (await sameFolder(onList.key, key)) removeFolder(onList);
    }
    if (!isCurrent(chosenIn)) return;
    const folder = addFolder(key, others);
    taken.push(...inFolder.map((found) => ({ ...found, folder })));
  }
  widenFiles(taken);
}

// The folder dialog of the browser; a cancelled one takes nothing.
export async function openFolder() {
  let folder = null;
  try {
    folder = await window.showDirectoryPicker({ id: 'imgwiden' });
  } catch (error) {
    return;
  }
  takeFolders([{ handle: folder }]);
}

// What was dropped on the page, as start.js read it while the drop lasted:
// files as they are, folders with what they hold. Nothing else dropped is
// opened.
export function dropped({ items, files }) {
  const folders = items.filter(({ folder }) => folder);
  if (folders.length === 0) {
    widenFiles(files.map((file) => ({ file })));
    return;
  }
  // Files dropped beside folders come first, as they are.
  takeFolders(folders, items.filter(({ file }) => file).map(({ file }) => file));
}
