// The originals put back into a folder from their backups, after the
// browser's own question, as the guides' loops put them back: an image is
// put back only where it is exactly what widening its backup gives, byte
// for byte. It then holds nothing its backup does not, and putting it back
// loses nothing. Any other image is left as it is, and its row says why: it
// changed since it was widened (a word processor or an emulator wrote to
// it), or it was not widened from that backup. The backups are kept.
import {
  allEntries, currentGeneration, foundWithBackup, isCurrent, mayPutBack, mayPutBackAtHome, notPutBack, putBack, startWriting,
  stopWriting,
} from './list.js';
import { SOURCE_SIZE, WIDENED_SIZE, backupName } from './names.js';
import { renderRow, renderSummary } from './rows.js';
import { askToWrite, chooseItsFolder } from './save.js';
import { runTool, tool } from './tool.js';

const sameBytes = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

// One image put back from its backup <image>.bak, by the page's own tool:
// the backup read and widened in memory, the image read and compared with
// that, and only where the two are the same, the image replaced whole with
// the backup's bytes, through a writable stream that leaves it as it was
// until it closes. Returns null, or why the image was left as it is.
async function putBackOne(module, entry) {
  const { handle, parent } = entry.place;
  let original = null;
  try {
    const backup = await (await parent.getFileHandle(backupName(entry.name))).getFile();
    original = backup.size === SOURCE_SIZE ? new Uint8Array(await backup.arrayBuffer()) : null;
  } catch (error) {
    return 'backupGone';
  }
  let image = null;
  let bytes = null;
  try {
    image = await handle.getFile();
    bytes = image.size <= WIDENED_SIZE ? new Uint8Array(await image.arrayBuffer()) : null;
  } catch (error) {
    return 'gone';
  }
  if (original && bytes && sameBytes(bytes, original)) return 'sameAsBackup';
  const widened = original && runTool(module, entry.name, original).widened;
  if (!widened || !bytes || !sameBytes(bytes, widened)) return 'notItsBackupWidened';
  let writable = null;
  try {
    writable = await handle.createWritable();
  } catch (error) {
    return error.name === 'NoModificationAllowedError' ? 'readOnly' : 'writeFailed';
  }
  try {
    // Changed on the disk since it was compared: what it holds now is not
    // known to be in its backup.
    const now = await handle.getFile();
    if (now.size !== image.size || now.lastModified !== image.lastModified) {
      await writable.abort().catch(() => {});
      return 'changed';
    }
    await writable.write(original);
    await writable.close();
    return null;
  } catch (error) {
    await writable.abort().catch(() => {});
    return 'writeFailed';
  }
}

// Every image of the list that may be put back, folder by folder once the
// browser's question for it has been answered yes; a folder whose question
// is cancelled keeps every row as it was. Each row says what became of its
// image as soon as that is known.
export async function putBackOriginals() {
  await putBackEntries(allEntries().filter(mayPutBack));
}

async function putBackEntries(chosen) {
  if (chosen.length === 0 || !startWriting('undo')) return;
  const chosenIn = currentGeneration();
  renderSummary();
  try {
    const allowed = await askToWrite(chosen);
    const module = await tool;
    for (const entry of chosen) {
      if (!isCurrent(chosenIn)) return;
      if (!allowed.get(entry.place.folder)) continue;
      const why = await putBackOne(module, entry);
      if (why === null) putBack(entry);
      else notPutBack(entry, why);
      renderRow(entry);
      renderSummary();
    }
  } finally {
    stopWriting();
    renderSummary();
  }
}

// One file opened with the installed app put back, as a folder's are: where
// the page has not written it, after the folder dialog opened where it is,
// which must hold it beside its backup; then after the browser's question.
// A folder that does not hold it, or no backup beside it, puts nothing back,
// and the row says why.
export async function putBackInItsFolder(entry) {
  if (mayPutBackAtHome(entry)) {
    const chosen = await chooseItsFolder(entry.launched);
    if (!chosen) return;
    if (chosen.missing || !chosen.backup) {
      notPutBack(entry, chosen.missing === 'notInFolder' ? 'notInFolder' : 'backupGone');
      renderRow(entry);
      renderSummary();
      return;
    }
    foundWithBackup(entry, chosen.place, chosen.backup);
    renderRow(entry);
    renderSummary();
  }
  if (mayPutBack(entry)) await putBackEntries([entry]);
}
