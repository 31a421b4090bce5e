// Files and folders in: chosen in the file dialog, dropped on the page, or,
// where the browser lets a page write into a folder, opened as a folder.
import { addLeftOut, currentGeneration, isCurrent } from './list.js';
import { FOLDERS_WRITABLE, renderSummary } from './rows.js';
import { widenFiles } from './widen.js';

// What is taken from a folder: the images, whatever the case of their
// names, and never a backup such as disk.d88.bak.
const IMAGE_NAME = /\.d88$/i;
// The order a file manager shows a folder in: "disk 2" before "disk 10".
// Made when a folder first needs it: a collator takes long to make, and the
// page is to be ready at once.
let collator = null;
const byName = (a, b) => (collator ||= new Intl.Collator(undefined, { numeric: true })).compare(a, b);

// Every file under a folder, with its path in the folder. Where the browser
// hands out the folder itself (Chrome, Edge), it is read through that: their
// older entries cannot be read on a page opened from disk, and each file
// then keeps its handle and its folder's, for saving it back in place.
// Elsewhere (Firefox, Safari) through its entry. A folder that cannot be
// read counts as nothing found.
async function filesIn({ handle, entry, top = handle }, path = '') {
  const found = [];
  if (handle) {
    try {
      for await (const inner of handle.values()) {
        const innerPath = `${path}/${inner.name}`;
        if (inner.kind === 'directory') {
          found.push(...await filesIn({ handle: inner, top }, innerPath));
        } else {
          found.push({
            name: inner.name, path: innerPath, file: () => inner.getFile(),
            place: { handle: inner, parent: handle, folder: top },
          });
        }
      }
    } catch (error) {
      // what was read so far stands
    }
    return found;
  }
  const reader = entry.createReader();
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject)).catch(() => []);
    if (batch.length === 0) break;
    for (const inner of batch) {
      const innerPath = `${path}/${inner.name}`;
      if (inner.isDirectory) {
        found.push(...await filesIn({ entry: inner }, innerPath));
      } else if (inner.isFile) {
        found.push({ name: inner.name, path: innerPath, file: () => new Promise((resolve, reject) => inner.file(resolve, reject)) });
      }
    }
  }
  return found;
}

// The images of the folders, in them and in the folders within them, in
// the order of their names, each with its place in its folder where the
// page may write there; every other file in them is counted as left out.
async function imagesIn(folders) {
  const images = [];
  let others = 0;
  for (const { handle, entry } of folders) {
    const inside = (await filesIn({ handle: await handle, entry })).sort((a, b) => byName(a.path, b.path));
    for (const { name, file, place } of inside) {
      const image = IMAGE_NAME.test(name) ? await file().catch(() => null) : null;
      if (image) images.push({ file: image, place: FOLDERS_WRITABLE && place ? place : null });
      else ++others;
    }
  }
  return { images, others };
}

// Folders taken in: their images go on the list after `files`, the files
// taken in beside them, unless the list was cleared meanwhile.
function takeFolders(folders, files = []) {
  const chosenIn = currentGeneration();
  imagesIn(folders).then(({ images, others }) => {
    if (!isCurrent(chosenIn)) return;
    addLeftOut(others);
    widenFiles([...files.map((file) => ({ file, place: null })), ...images]);
    renderSummary();
  });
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

// Files and folders dropped anywhere on the page; nothing else dropped is
// opened.
export function dropped(event) {
  // Read while the drop lasts: afterwards the browser takes the items back.
  const items = Array.from(event.dataTransfer.items || [], (item) => {
    const entry = item.kind === 'file' && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    const folder = Boolean(entry && entry.isDirectory);
    return {
      entry,
      folder,
      handle: folder && item.getAsFileSystemHandle ? item.getAsFileSystemHandle().catch(() => null) : null,
      file: folder || item.kind !== 'file' ? null : item.getAsFile(),
    };
  });
  const folders = items.filter(({ folder }) => folder);
  if (folders.length === 0) {
    widenFiles(Array.from(event.dataTransfer.files, (file) => ({ file, place: null })));
    return;
  }
  // Files dropped beside folders come first, as they are.
  takeFolders(folders, items.filter(({ file }) => file).map(({ file }) => file));
}
