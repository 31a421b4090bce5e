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
const pageFile = path.join(unzipped, top, 'index.html');
export const pageUrl = `file://${pageFile.split(path.sep).map(encodeURIComponent).join('/')}`;
