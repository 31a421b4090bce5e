// What the page's tests share: the settings ctest passes, the tool's texts,
// images to choose, the native tool's answer, and the page as its package
// holds it, unzipped into a folder of the run's own.
import { after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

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
// a folder within, a backup beside its image, another of a name that no
// image has (DISK.D88's backup is DISK.D88.bak), a note, and a file of
// another size. What the page takes of it, in the order of the paths, each
// row's message (a backup's row has none), the count, and the line that
// says how many files it left out.
export const FOLDER = [
  { name: 'disk 2.d88', bytes: noise(153008, 21) },
  { name: 'disk 10.d88', bytes: noise(153008, 22) },
  { name: 'DISK.D88', bytes: noise(153008, 23) },
  { name: 'short.d88', bytes: noise(1000, 24) },
  { name: 'sub/Disk.D88', bytes: noise(153008, 25) },
  { name: 'disk 2.d88.bak', bytes: noise(153008, 26) },
  { name: 'DISK.D88.BAK', bytes: noise(153008, 27) },
  { name: 'notes.txt', bytes: Buffer.from('disks of 1988\n') },
];
export const FOLDER_TAKEN = ['disk 2.d88', 'disk 10.d88', 'DISK.D88', 'DISK.D88.BAK', 'short.d88', 'sub/Disk.D88'];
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
