// What the page's tests share: the settings ctest passes, the tool's texts,
// images to choose, the native tool's answer, and the page as its package
// holds it, unzipped into a folder of the run's own.
import { after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const need = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the page's tests through ctest`);
  return value;
};
export const PACKAGE = need('IMGWIDEN_PAGE_PACKAGE');
export const NATIVE_TOOL = need('IMGWIDEN_NATIVE_TOOL');
export const SAMPLE = need('IMGWIDEN_SAMPLE');
export const SCREENSHOTS = need('IMGWIDEN_SCREENSHOTS');
export const CMAKE = need('IMGWIDEN_CMAKE');

const SOURCE_BYTES = 153008;

export const DONE = '35-40番トラックを追加しました。';
export const WRONG_SIZE = 'ファイルサイズが、153008　バイトではないので、処理を中止しました';
export const BACKED_UP = 'ファイルをバックアップしました。';
export const openFailed = (name) => `'${name}' ファイルのオープンに失敗しました。`;

// Images whose every byte is checked: position-dependent noise, and bytes
// that text-mode handling or a signed char would mangle.
export function noise(size, seed = 0x9e3779b9) {
  const bytes = Buffer.alloc(size);
  let state = seed;
  for (let i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    bytes[i] = (state >>> 24) & 0xff;
  }
  return bytes;
}

export const work = fs.mkdtempSync(path.join(os.tmpdir(), 'imgwiden-page-'));
after(() => fs.rmSync(work, { recursive: true, force: true }));

// What the native tool makes of an image.
export function widenedByTheTool(bytes) {
  const folder = fs.mkdtempSync(path.join(work, 'native-'));
  const image = path.join(folder, 'disk.d88');
  fs.writeFileSync(image, bytes);
  execFileSync(NATIVE_TOOL, ['disk.d88'], { cwd: folder, stdio: 'ignore' });
  return fs.readFileSync(image);
}

// Writes the images under their names in a new folder, for the file
// chooser; one given a size instead of bytes is made sparse, taking no room.
export function onDisk(images) {
  const folder = fs.mkdtempSync(path.join(work, 'chosen-'));
  return images.map(({ name, bytes, size }) => {
    const file = path.join(folder, name);
    fs.writeFileSync(file, bytes || Buffer.alloc(0));
    if (size !== undefined) fs.truncateSync(file, size);
    return file;
  });
}

export function sameBytes(actual, expected, what) {
  assert.equal(actual.length, expected.length, `${what}: ${actual.length} bytes, not ${expected.length}`);
  const at = actual.findIndex((byte, i) => byte !== expected[i]);
  assert.equal(at, -1, `${what}: first difference at offset ${at}`);
}

// The page as the package holds it.
export const unzipped = path.join(work, 'package');
fs.mkdirSync(unzipped);
execFileSync(CMAKE, ['-E', 'tar', 'xf', PACKAGE], { cwd: unzipped });
export const top = fs.readdirSync(unzipped)[0];
export const pageFile = path.join(unzipped, top, 'index.html');
export const fileUrl = (file) => `file://${file.split(path.sep).map(encodeURIComponent).join('/')}`;
export const pageUrl = fileUrl(pageFile);

// A folder of disks as an owner has it: images named in either case, one in
// a folder within, a backup beside its image, another beside its image in
// another case (DISK.D88's backup is DISK.D88.bak, but the scripts put it
// back from DISK.D88.BAK), one beside no image, a note, what a Mac writes
// beside an image on a stick, and a file of another size. What the page
// takes of it, in the order of the paths, each row's message (a backup's
// row has none), the count, and the line that says how many files it left
// out.
export const FOLDER = [
  { name: 'disk 2.d88', bytes: noise(153008, 21) },
  { name: 'disk 10.d88', bytes: noise(153008, 22) },
  { name: 'DISK.D88', bytes: noise(153008, 23) },
  { name: 'short.d88', bytes: noise(1000, 24) },
  { name: 'sub/Disk.D88', bytes: noise(153008, 25) },
  { name: 'disk 2.d88.bak', bytes: noise(153008, 26) },
  { name: 'DISK.D88.BAK', bytes: noise(153008, 27) },
  { name: 'lost.d88.bak', bytes: noise(153008, 28) },
  { name: 'notes.txt', bytes: Buffer.from('disks of 1988\n') },
  { name: '._DISK.D88', bytes: noise(4096, 29) },
];
export const FOLDER_TAKEN = ['disk 2.d88', 'disk 10.d88', 'DISK.D88', 'lost.d88.bak', 'short.d88', 'sub/Disk.D88'];
export const FOLDER_SAID = [DONE, DONE, DONE, '', WRONG_SIZE, DONE];
export const FOLDER_COUNT = '4 widened, 1 backup left as it is, 1 not widened';
export const FOLDER_LEFT_OUT = '1 file in the folders was left out: only .d88 images are taken.';

export function folderOnDisk() {
  const folder = fs.mkdtempSync(path.join(work, 'folder-'));
  for (const { name, bytes } of FOLDER) {
    fs.mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
    fs.writeFileSync(path.join(folder, name), bytes);
  }
  return folder;
}

// FOLDER as the page gets it in the browser.
export const folderForThePage = () => FOLDER.map(({ name, bytes }) => ({ name, base64: bytes.toString('base64') }));

// Run in the page with folderForThePage(), where the driver cannot drop a
// folder: the folder dropped as a browser's entries give it (createReader,
// readEntries in batches, file()).
export function dropFolderInThePage(files) {
  const folder = (fullPath) => ({ isDirectory: true, isFile: false, name: fullPath.split('/').pop(), fullPath, children: [] });
  const root = folder('/disks');
  for (const { name, base64 } of files) {
    let at = root;
    const parts = name.split('/');
    for (const part of parts.slice(0, -1)) {
      let inner = at.children.find((child) => child.name === part);
      if (!inner) at.children.push(inner = folder(`${at.fullPath}/${part}`));
      at = inner;
    }
    const file = new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], parts[parts.length - 1]);
    at.children.push({ isDirectory: false, isFile: true, name: file.name, fullPath: `${at.fullPath}/${file.name}`,
      file: (resolve) => setTimeout(() => resolve(file)) });
  }
  const withReaders = (entry) => {
    if (!entry.isDirectory) return entry;
    entry.children.forEach(withReaders);
    entry.createReader = () => {
      let next = 0;
      // Two at a time, as a browser hands out a large folder in batches.
      return { readEntries: (resolve) => setTimeout(() => resolve(entry.children.slice(next, next += 2))) };
    };
    return entry;
  };
  const item = { kind: 'file', webkitGetAsEntry: () => withReaders(root), getAsFile: () => null };
  const drop = new Event('drop', { bubbles: true, cancelable: true });
  Object.defineProperty(drop, 'dataTransfer', { value: { items: [item], files: [] } });
  document.body.dispatchEvent(drop);
}

// The stick of tests/folder-cases.tsv, which the folder program's tests
// run too, as the page meets it: on a medium whose names have case
// (`cased`) or not, with only the rows whose paths `only` keeps. The files
// to make, each with its bytes; each image, by its path, as its row shows
// it once the folder is taken in (`listed`), once "Save into the folder"
// has been answered yes (`saved`), and once "Put the originals back" has
// been answered yes on the folder as it was made (`putBack`): its state,
// why (a problem's key), its status and what it says, in the page's own
// states and English words; the count at each of those three; and what the
// folder then holds, each file by its path (in lower case where names have
// no case).
const TREE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const WORDS = JSON.parse(fs.readFileSync(path.join(TREE, 'web', 'words.json'), 'utf8')).en;
const fill = (text, values) => text.replace(/\{(\w+)\}/g, (slot, name) => values[name]);
const asPattern = (text, values) => new RegExp(`^${text.split(/(\{\w+\})/).map((part) => {
  const slot = /^\{(\w+)\}$/.exec(part);
  if (slot && !(slot[1] in values)) return '.+';
  return (slot ? values[slot[1]] : part).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}).join('')}$`);
const PUT_BACK_WHY = { same: 'sameAsBackup', edited: 'edited', 'not widened': 'notWidened', 'no backup': 'noBackup', 'backup size': 'backupSize' };
export function folderCases({ cased, only = () => true }) {
  const rows = fs.readFileSync(path.join(TREE, 'tests', 'folder-cases.tsv'), 'utf8').split('\n')
    .filter((line) => line !== '' && !line.startsWith('#'))
    .map((line) => {
      const [where, made, widen, onCase, putBack] = line.split('\t');
      return { path: where, made, widen: cased && onCase !== '=' ? onCase : widen, putBack };
    })
    .filter((row) => only(row.path));
  const byPath = new Map(rows.map((row) => [row.path, row]));
  const key = (where) => (cased ? where : where.toLowerCase());
  const base = (where) => where.split('/').pop();
  // Every image's original, its own; every other file's bytes.
  const originals = new Map();
  const files = new Map();
  rows.forEach((row, i) => {
    if (row.widen !== '-') originals.set(row.path, noise(SOURCE_BYTES, 0x4000 + i));
  });
  rows.forEach((row, i) => {
    const original = originals.get(row.path);
    const cut = /^cut short (\d+)$/.exec(row.made);
    const edited = /^edited (\d+)$/.exec(row.made);
    let bytes;
    if (row.made === 'original') bytes = original;
    else if (row.made === 'widened') bytes = widenedByTheTool(original);
    else if (edited) {
      bytes = Buffer.from(widenedByTheTool(original));
      bytes[Number(edited[1])] ^= 0x5a;
    } else if (cut) bytes = Buffer.concat([original, widenedByTheTool(original).subarray(SOURCE_BYTES, SOURCE_BYTES + Number(cut[1]))]);
    else if (row.made === 'backup') bytes = originals.get(row.path.replace(/\.bak$/i, ''));
    else if (row.made === 'last year') bytes = noise(SOURCE_BYTES, 0x5000 + i);
    else if (row.made === 'other size') bytes = noise(1000, 0x6000 + i);
    else if (row.made === 'apple double') bytes = noise(4096, 0x7000 + i);
    if (!bytes) throw new Error(`folder-cases.tsv: ${row.path} is made "${row.made}", which the page's tests cannot make`);
    files.set(row.path, bytes);
  });
  const listedAs = (state, meaning, why = null) => ({ state, why, status: WORDS.status[state] || WORDS.status.refused, meaning });
  const images = [];
  const counts = { listed: {}, saved: {}, putBack: {} };
  const count = (phase, kind) => { counts[phase][kind] = (counts[phase][kind] || 0) + 1; };
  const saved = new Map([...files].map(([where, bytes]) => [key(where), bytes]));
  const putBack = new Map(saved);
  for (const row of rows.filter(({ widen }) => widen !== '-')) {
    const original = originals.get(row.path);
    // Its backup as the page finds it: of that name, or else in another
    // case; and the file writing its backup replaces.
    const exact = `${row.path}.bak`;
    const backupPath = byPath.has(exact) ? exact : [...byPath.keys()].find((other) => other.toLowerCase() === exact.toLowerCase());
    const replaced = cased ? (byPath.has(exact) ? exact : null) : backupPath;
    const backup = backupPath ? base(backupPath) : base(exact);
    let listed;
    if (row.widen === 'widened') listed = listedAs('widened', '');
    else if (row.widen === 'asks') listed = listedAs('widened', asPattern(WORDS.meanings.replaces, { backup: base(replaced) }));
    else if (row.widen === 'already') {
      listed = listedAs('already', backupPath ? fill(WORDS.meanings.alreadyWidenedBeside, { backup }) : WORDS.meanings.alreadyWidened);
    } else if (row.widen === 'cut short') listed = listedAs('cutShort', fill(WORDS.meanings.cutShort, { backup }), 'cutShort');
    else if (row.widen === 'wrong size') listed = listedAs('refused', fill(WORDS.meanings.otherSize, { size: files.get(row.path).length }));
    else throw new Error(`folder-cases.tsv: ${row.path} widens as "${row.widen}", which the page does not know`);
    count('listed', listed.state === 'refused' ? 'refused' : listed.state);
    if (row.widen === 'asks') count('listed', 'replaces');
    const widens = row.widen === 'widened' || row.widen === 'asks';
    const afterSaving = widens ? listedAs('inPlace', fill(WORDS.meanings.inPlace, { backup: base(exact) })) : listed;
    count('saved', afterSaving.state === 'refused' ? 'refused' : afterSaving.state);
    if (widens) {
      saved.set(key(row.path), widenedByTheTool(original));
      saved.set(key(replaced || exact), original);
    }
    let afterPuttingBack;
    if (row.putBack === 'put back') {
      afterPuttingBack = listedAs('putBack', fill(WORDS.meanings.putBack, { backup }));
      putBack.set(key(row.path), original);
    } else {
      const why = PUT_BACK_WHY[row.putBack];
      if (!why) throw new Error(`folder-cases.tsv: ${row.path} is put back as "${row.putBack}", which the page does not know`);
      // Still in memory, it says too that saving into the folder would
      // replace an older backup.
      const reason = fill(WORDS.putBackProblems[why], { backup, name: base(row.path) });
      afterPuttingBack = { ...listed, state: 'notPutBack', why,
        meaning: row.widen === 'asks' ? asPattern(`${reason} ${WORDS.meanings.replaces}`, { backup: base(replaced) }) : reason };
      if (row.widen === 'asks') count('putBack', 'replaces');
    }
    count('putBack', afterPuttingBack.state);
    images.push({ path: row.path, listed, saved: afterSaving, putBack: afterPuttingBack });
  }
  // As the page's count says them, in its order.
  const ORDER = [['putBack', 'countPutBack'], ['notPutBack', 'countNotPutBack'], ['inPlace', 'countInPlace'], ['widened', 'countWidened'],
    ['already', 'countAlready'], ['cutShort', 'countCutShort'], ['refused', 'countRefused'], ['replaces', 'countReplaces', 'countReplacesOne']];
  const said = (phase) => ORDER.filter(([kind]) => counts[phase][kind])
    .map(([kind, many, one]) => fill(counts[phase][kind] === 1 && one ? WORDS[one] : WORDS[many], { n: counts[phase][kind] }))
    .join(WORDS.countSeparator);
  return {
    files: [...files].map(([where, bytes]) => ({ path: where, bytes })),
    images,
    count: { listed: said('listed'), saved: said('saved'), putBack: said('putBack') },
    holds: { made: new Map([...files].map(([where, bytes]) => [key(where), bytes])), saved, putBack },
    key,
  };
}
