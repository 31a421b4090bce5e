// The originals put back into a folder from their backups, after the
// browser's own question, as the guides' loops put them back: an image is
// put back only where it holds nothing its backup does not, byte for byte:
// it is exactly what widening its backup gives, or what a widening cut
// short left (its backup's bytes, then part of what widening appends, and
// no new header). Putting it back then loses nothing. Every other image is
// left as it is, and its row says why: it is the same as its backup
// already; it changed since it was widened (a word processor or an
// emulator wrote to it), or was widened from another backup; it was never
// widened; it has no backup beside it, or one of another size. The backups
// are kept.
import {
  allEntries, currentGeneration, foundWithBackup, isCurrent, mayPutBack, mayPutBackAtHome, notPutBack, putBack, putBackLooksAt,
  startWriting, stopWriting,
} from './list.js';
import { askToWrite, chooseItsFolder, replaceChecked } from './folders.js';
import { SOURCE_SIZE, WIDENED_SIZE } from './names.js';
import { readWhole, runTool, sameBytes, tool, widenedFrom } from './tool.js';

// One image put back from its backup, by the page's own tool: the backup
// read and widened in memory, the image read and compared with that, and
// only where it holds nothing the backup does not, the image replaced whole
// with the backup's bytes, where it is still as it was compared. Returns
// null, or why the image was left as it is.
async function putBackOne(module, entry) {
  if (!entry.backup) return 'noBackup';
  const { handle, parent } = entry.place;
  let original = null;
  try {
    const backup = await (await parent.getFileHandle(entry.backup.name)).getFile();
    if (backup.size !== SOURCE_SIZE) return 'backupSize';
    original = await readWhole(backup);
  } catch (error) {
    return 'backupGone';
  }
  let image = null;
  let bytes = null;
  try {
    image = await handle.getFile();
    if (image.size > WIDENED_SIZE) return 'notWidened';
    bytes = await readWhole(image);
  } catch (error) {
    return 'gone';
  }
  if (sameBytes(bytes, original)) return 'sameAsBackup';
  if (!widenedFrom(bytes, original, runTool(module, entry.name, original).widened)) {
    return bytes.length === WIDENED_SIZE ? 'edited' : 'notWidened';
  }
  const why = await replaceChecked(handle, image, original);
  return why === 'failed' ? 'writeFailed' : why;
}

// Every image of the list's folders, folder by folder once the browser's
// question for it has been answered yes; a folder whose question is
// cancelled keeps every row as it was. Each row says what became of its
// image as soon as that is known.
export async function putBackOriginals() {
  await putBackEntries(allEntries().filter(putBackLooksAt));
}

async function putBackEntries(chosen) {
  if (chosen.length === 0 || !startWriting('putBack')) return;
  const chosenIn = currentGeneration();
  try {
    const allowed = await askToWrite(chosen.map((entry) => entry.place.top));
    const module = await tool;
    for (const entry of chosen) {
      if (!isCurrent(chosenIn)) return;
      if (!allowed.get(entry.place.top)) continue;
      const why = await putBackOne(module, entry);
      if (why === null) putBack(entry);
      else notPutBack(entry, why);
    }
  } finally {
    stopWriting();
  }
}

// One file opened with the installed app put back, as a folder's are: where
// the page has not written it, after the folder dialog opened where it is,
// which must hold it beside its backup; then after the browser's question.
// A folder that does not hold it, or no backup beside it, puts nothing back,
// and the row says why.
export async function putBackInItsFolder(entry) {
  if (mayPutBackAtHome(entry)) {
    const chosen = await chooseItsFolder(entry.home);
    if (!chosen) return;
    if (chosen.missing) {
      notPutBack(entry, chosen.missing);
      return;
    }
    if (!chosen.backup) {
      notPutBack(entry, 'noBackup');
      return;
    }
    foundWithBackup(entry, chosen.place, chosen.backup);
  }
  if (mayPutBack(entry)) await putBackEntries([entry]);
}
