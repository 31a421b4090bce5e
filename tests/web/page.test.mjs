// The page, unzipped from its package and used as a person uses it, in a
// real browser: files chosen through the real file input or dropped on the
// page, the real save buttons pressed, and the saved bytes compared with what
// the native tool makes of the same images. Every request the page makes is
// logged. Chromium has a save dialog for pages, which the download tests
// remove before the page loads, as Firefox and Safari lack it; one test
// answers it with a stand-in. Run with node --test; the build passes:
//   IMGWIDEN_PAGE_PACKAGE  build-web/imgwiden-1.0-web.zip
//   IMGWIDEN_NATIVE_TOOL   build/imgwiden, the tool the page must agree with
//   IMGWIDEN_SAMPLE        build/sample.d88
//   IMGWIDEN_SCREENSHOTS   where to leave a screenshot of each language
//   IMGWIDEN_CMAKE         cmake, to unzip the package
//   IMGWIDEN_BROWSERS      "chromium firefox", or one of them
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import puppeteer from 'puppeteer-core';
import {
  BACKED_UP, DONE, FOLDER, FOLDER_COUNT, FOLDER_LEFT_OUT, FOLDER_SAID, FOLDER_TAKEN, SAMPLE, SCREENSHOTS, WRONG_SIZE, dropFolderInThePage,
  fileUrl, folderForThePage, folderOnDisk, noise, onDisk, openFailed, pageFile, pageUrl, sameBytes, top, unzipped, widenedByTheTool,
  work,
} from './support.mjs';
import { dropFolder } from './drop.mjs';

const AXE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const BROWSERS = (process.env.IMGWIDEN_BROWSERS || 'chromium firefox').split(/\s+/).filter(Boolean);

const IMAGES = [
  { name: 'ランダム disk.d88', bytes: noise(153008) },
  { name: '100% FF.d88', bytes: Buffer.alloc(153008, 0xff) },
  { name: '改行 0A 0D 1A.d88', bytes: Buffer.from(Array.from({ length: 153008 }, (_, i) => [0x0a, 0x0d, 0x1a][i % 3])) },
  { name: '😀 formatted.d88', bytes: fs.readFileSync(SAMPLE) },
];
const REFUSED = [
  { name: 'one short.d88', bytes: noise(153007) },
  { name: 'one long.d88', bytes: noise(153009) },
  { name: 'already widened.d88', bytes: noise(179120) },
  { name: 'empty.d88', bytes: Buffer.alloc(0) },
  // Sparse, so that it takes no room: read whole, it would exhaust the page.
  { name: 'huge.d88', size: 64 * 1024 ** 3 },
];

// Thirty disks from one folder, as an owner of many chooses them: two of
// them not of the size widened, one already widened and one double-sided.
const THIRTY = Array.from({ length: 30 }, (_, i) => ({
  name: `disk ${String(i + 1).padStart(2, '0')}.d88`,
  bytes: i === 6 ? noise(179120, i + 1) : i === 17 ? noise(348848, i + 1) : fs.readFileSync(SAMPLE),
}));

// Run in the page before its own scripts: the files whose names start with
// `prefix` are read only once window.release() is called, so that their
// rows wait as long as a test needs them to, whatever the machine.
function holdReads(prefix) {
  let release = null;
  const released = new Promise((resolve) => { release = resolve; });
  window.release = release;
  const stream = Blob.prototype.stream;
  Blob.prototype.stream = function heldBack() {
    const inner = stream.call(this);
    if (!(this instanceof File) || !this.name.startsWith(prefix)) return inner;
    const reader = inner.getReader();
    return new ReadableStream({
      async pull(controller) {
        await released;
        const { done, value } = await reader.read();
        if (done) controller.close();
        else controller.enqueue(value);
      },
      cancel: () => reader.cancel(),
    });
  };
}

// A browser as a person has it: in one language, saving downloads to a folder.
async function launch(kind, language, downloads) {
  if (kind === 'chromium') {
    return puppeteer.launch({
      browser: 'chrome',
      executablePath: EXECUTABLES.chromium,
      headless: true,
      // As root (CI) Chromium runs only without its sandbox. The other flags
      // keep it from calling home, which would show as requests.
      args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
        '--disable-sync', '--no-first-run', `--accept-lang=${language}`],
      downloadBehavior: { policy: 'allow', downloadPath: downloads },
    });
  }
  return puppeteer.launch({
    browser: 'firefox',
    executablePath: EXECUTABLES.firefox,
    headless: true,
    extraPrefsFirefox: {
      'intl.accept_languages': language,
      'browser.download.folderList': 2,
      'browser.download.dir': downloads,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream',
    },
  });
}

const opened = [];  // closed after each test, so that each has its browser to itself

// A page in a tab of its own. `before` runs in the page before its own
// scripts; in Chromium the save dialog is removed there unless `dialog`.
// The files whose names start with `hold` are read once window.release()
// is called.
async function openPage(browser, url = pageUrl, { dialog = false, before = null, hold = null, viewport = {}, ready = 'true' } = {}) {
  const page = await browser.newPage();
  opened.push(page);
  await page.bringToFront();
  await page.setViewport({ width: 1000, height: 900, ...viewport });
  if (!dialog) await page.evaluateOnNewDocument(() => { delete window.showSaveFilePicker; });
  if (before) await page.evaluateOnNewDocument(before);
  if (hold) await page.evaluateOnNewDocument(holdReads, hold);
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  await page.goto(url);
  await page.waitForSelector(`body[data-ready="${ready}"]`);
  return { page, requests, problems };
}

// The rows, once every one has the tool's answer, and the page has done
// what it does in the frame after one: bring the first row of a choice into
// view, which would move a button from under a click.
async function rows(page, count) {
  await page.waitForFunction(
    (count) => {
      const rows = document.querySelectorAll('#results li');
      return rows.length === count && Array.from(rows).every((row) => row.dataset.outcome !== undefined);
    },
    {},
    count,
  );
  await twoFrames(page);
  return page.$$eval('#results li', (rows) => rows.map((row) => ({
    name: row.querySelector('.name').textContent,
    status: row.querySelector('.status').textContent.trim(),
    said: row.querySelector('.said').textContent,
    meaning: row.querySelector('.meaning').textContent,
    saves: Boolean(row.querySelector('button.save')),
  })));
}

// The count above the rows, as a person sees it: nothing while it is hidden.
const summary = (page) => page.$eval('#summary', (element) => (element.getClientRects().length === 0 ? ''
  : element.textContent));

// Whether the row (1 for the first) is in the window, below the count that
// stays at its top; with `atTop`, just below it, as the first row of a
// choice is brought.
function rowInView(page, n, { atTop = false } = {}) {
  return page.$eval(`#results li:nth-child(${n})`, (row, atTop) => {
    const box = row.getBoundingClientRect();
    const bar = document.getElementById('summary-bar').getBoundingClientRect().bottom;
    if (atTop) return Math.abs(box.top - bar) <= 1;
    return box.top >= bar - 1 && box.bottom <= window.innerHeight + 1;
  }, atTop);
}

// Waits until fn() holds; fails naming what never happened, should it not
// within a time no machine needs.
async function until(fn, what, seen = async () => '') {
  const deadline = Date.now() + 60000;
  while (!(await fn())) {
    if (Date.now() > deadline) throw new Error(`never: ${what} ${await seen()}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Two frames later: whatever the page does in its next frame has been done.
const twoFrames = (page) => page.evaluate(() => new Promise((resolve) => {
  requestAnimationFrame(() => requestAnimationFrame(resolve));
}));

// The folder of a zip's files, unpacked with unzip.
function unzipAll(zip) {
  const out = fs.mkdtempSync(path.join(work, 'unzipped-'));
  fs.writeFileSync(path.join(out, 'all.zip'), zip);
  execFileSync('unzip', ['-q', 'all.zip', '-d', 'all'], { cwd: out });
  return path.join(out, 'all');
}

// A folder dropped where the driver cannot drop one.
const dropFolderStandIn = (page) => page.evaluate(dropFolderInThePage, folderForThePage());

// Whether `file` is `name` as a browser saves it: Chromium saves under the
// name the page gives; Firefox replaces some characters in it, "%" among
// them, one for one. Firefox may first write the download under a name of
// its own (rSO_kueV.d88) and then rename it, which is not the file.
function savedAs(file, name, kind) {
  if (kind === 'chromium') return file === name;
  const [saved, given] = [[...file], [...name]];
  return saved.length === given.length && given.every((c, i) => !/[A-Za-z0-9 ._-]/.test(c) || saved[i] === c);
}

// The file that appears in `downloads` after press(), under `name`, and its
// bytes.
async function downloaded(downloads, name, kind, press) {
  const before = new Set(fs.readdirSync(downloads));
  {
    await press();
    const deadline = Date.now() + 60000;
    for (;;) {
      const files = fs.readdirSync(downloads);
      const partial = files.some((file) => /\.(crdownload|part)$/.test(file));
      const saved = files.filter((file) => !before.has(file) && savedAs(file, name, kind));
      if (saved.length === 1 && !partial) {
        const bytes = fs.readFileSync(path.join(downloads, saved[0]));
        fs.rmSync(path.join(downloads, saved[0]));
        return bytes;
      }
      if (Date.now() > deadline) throw new Error(`${name} was never saved in ${downloads}: ${files}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
}

// Presses a row's save button (or, with `key`, focuses it and presses that
// key) and returns the bytes saved.
async function save(page, downloads, name, kind, key = null) {
  for (const row of await page.$$('#results li')) {
    if ((await row.$eval('.name', (element) => element.textContent)) !== name) continue;
    const button = await row.$('button.save');
    assert.ok(button, `no save button for ${name}`);
    return downloaded(downloads, name, kind, async () => {
      if (!key) return button.click();
      await button.focus();
      return page.keyboard.press(key);
    });
  }
  throw new Error(`no row for ${name}`);
}

function onlyItsOwnFiles(requests, url) {
  const elsewhere = requests.filter((request) => request !== url && !/^(data|blob):/.test(request));
  assert.deepEqual(elsewhere, [], `requests beyond the page's own files: ${elsewhere.join(' ')}`);
}

// Serves the unzipped package on 127.0.0.1 while fn(url of the page) runs.
async function withStaticHost(fn) {
  const root = path.join(unzipped, top);
  const server = http.createServer((request, response) => {
    const file = path.join(root, decodeURIComponent(new URL(request.url, 'http://host').pathname));
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': file.endsWith('.html') ? 'text/html; charset=utf-8' : 'text/plain' });
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    await fn(`http://127.0.0.1:${server.address().port}/index.html`);
  } finally {
    server.close();
  }
}

const EXECUTABLES = {
  chromium: process.env.IMGWIDEN_CHROMIUM || '/usr/bin/chromium',
  firefox: process.env.IMGWIDEN_FIREFOX || '/usr/bin/firefox-esr',
};

// The page's list and rows (web/list.js, web/rows.js, web/words.js) once
// more, as a script run in the page beside its own program, with a tool
// that never starts: a row's state is then made by the list's own changes,
// and drawn by the rows' own code, in the page's words and style, as the
// rows draw it, with no call of the test's to draw it.
const LIST_IN_THE_PAGE = esbuild.build({
  stdin: {
    contents: "import * as list from './list.js'; import './rows.js'; import * as words from './words.js'; " +
      'window.theList = { list, words };',
    resolveDir: path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'web'),
  },
  bundle: true,
  format: 'iife',
  write: false,
  logLevel: 'error',
  plugins: [{
    name: 'no-tool',
    setup(build) {
      build.onResolve({ filter: /^imgwiden:tool$/ }, () => ({ path: 'tool', namespace: 'no-tool' }));
      build.onLoad({ filter: /.*/, namespace: 'no-tool' }, () => ({
        contents: 'export default () => new Promise(() => {});',
      }));
    },
  }],
}).then((built) => built.outputFiles[0].text);

// What list.js exports that only asks of the list, and changes nothing;
// every other export is a change, and some row of ROW_STATES ends with it.
const LIST_QUESTIONS = ['subscribe', 'allEntries', 'currentGeneration', 'isCurrent', 'shownState', 'widenedHere', 'allFolders',
  'leftOutCount', 'writingKind', 'whenNotWriting', 'mayWriteInPlace', 'replacesBackup', 'mayPutBack', 'putBackLooksAt',
  'mayPutBackAtHome', 'putsBackAlone'];

// Each state of a row, as the list's changes make it, and what its row
// shows in each language: its status, whether the tool's message shows,
// what it says beside that (the start of it), its buttons, whether it is
// marked a problem or a warning, the count, the list's own buttons that
// show, and the line of files left out. `folders` are the buttons added
// where the browser lets a page write into a folder (Chromium; not
// Firefox). A state with no row is one whose row has gone.
const NO_ROW = ['', false, '', [], '', '', [], ''];
const ROW_STATES = [
  ['waiting', { en: ['…', false, '', [], '', '1 waiting', []], ja: ['…', false, '', [], '', '残り 1 件', []] }],
  ['widened', { en: ['✓ Widened', true, '', ['Save'], '', '1 widened', []], ja: ['✓ 拡張しました', true, '', ['保存'], '', '1 件を拡張', []] }],
  ['widened, from a folder beside an older backup', {
    en: ['✓ Widened', true, 'Saving into the folder replaces its older backup a.d88.bak of ', ['Save'], 'warning',
      '1 widened, saving replaces 1 older backup', ['Save into the folder']],
    ja: ['✓ 拡張しました', true, 'フォルダーに上書き保存すると、古いバックアップ a.d88.bak（', ['保存'], 'warning',
      '1 件を拡張、保存すると古いバックアップ 1 件を置き換えます', ['フォルダーに上書き保存']],
  }],
  ['widened, from a folder beside a backup of its own bytes', {
    en: ['✓ Widened', true, '', ['Save'], '', '1 widened', ['Save into the folder']],
    ja: ['✓ 拡張しました', true, '', ['保存'], '', '1 件を拡張', ['フォルダーに上書き保存']],
  }],
  ['saved', { en: ['✓ Saved', true, '', ['Save'], '', '1 widened', []], ja: ['✓ 保存しました', true, '', ['保存'], '', '1 件を拡張', []] }],
  ['not written into its folder, read-only', {
    en: ['✓ Widened', true, 'Not saved into the folder: the image is read-only', ['Save'], 'problem', '1 widened', ['Save into the folder']],
    ja: ['✓ 拡張しました', true, 'フォルダーに保存していません。読み取り専用', ['保存'], 'problem', '1 件を拡張', ['フォルダーに上書き保存']],
  }],
  ['not saved over its original by the save dialog', {
    en: ['✓ Widened', true, 'Not saved over a.d88: that is the original', ['Save'], 'problem', '1 widened', []],
    ja: ['✓ 拡張しました', true, 'a.d88 に上書きしていません。元のイメージなので', ['保存'], 'problem', '1 件を拡張', []],
    folders: { en: ['Save into its folder'], ja: ['元のフォルダーに保存'] },
  }],
  ['opened with the app, its folder found beside an older backup', {
    en: ['✓ Widened', true, 'Saving into the folder replaces its older backup a.d88.bak of ', ['Save'], 'warning',
      '1 widened, saving replaces 1 older backup', ['Save into the folder']],
    ja: ['✓ 拡張しました', true, 'フォルダーに上書き保存すると、古いバックアップ a.d88.bak（', ['保存'], 'warning',
      '1 件を拡張、保存すると古いバックアップ 1 件を置き換えます', ['フォルダーに上書き保存']],
    folders: { en: ['Save into its folder'], ja: ['元のフォルダーに保存'] },
  }],
  ['opened with the app, its folder given up', {
    en: ['✓ Widened', true, '', ['Save'], '', '1 widened', []],
    ja: ['✓ 拡張しました', true, '', ['保存'], '', '1 件を拡張', []],
    folders: { en: ['Save into its folder'], ja: ['元のフォルダーに保存'] },
  }],
  ['opened with the app, its folder chosen without it', {
    en: ['✓ Widened', true, 'Not saved into its folder: the folder you chose does not hold a.d88', ['Save'], 'problem', '1 widened', []],
    ja: ['✓ 拡張しました', true, '元のフォルダーに保存していません。選んだフォルダーに a.d88 がない', ['保存'], 'problem', '1 件を拡張', []],
    folders: { en: ['Save into its folder'], ja: ['元のフォルダーに保存'] },
  }],
  ['in place', {
    en: ['✓ Widened in place', true, 'Its backup: a.d88.bak', [], '', '1 widened in place', ['Put the originals back']],
    ja: ['✓ 上書き保存しました', true, 'バックアップ: a.d88.bak', [], '', '1 件を上書き保存', ['元のイメージに戻す']],
  }],
  ['already widened', {
    en: ['– Already widened', false, '179120 bytes: nothing to do.', [], '', '1 already widened', []],
    ja: ['– 拡張済み', false, '179120 バイトです。何もする必要はありません。', [], '', '1 件は拡張済み', []],
  }],
  ['already widened, beside its backup in a folder', {
    en: ['– Already widened', false, '179120 bytes: nothing to do. Its backup: a.d88.bak', [], '', '1 already widened', ['Put the originals back']],
    ja: ['– 拡張済み', false, '179120 バイトです。何もする必要はありません。バックアップ: a.d88.bak', [], '', '1 件は拡張済み', ['元のイメージに戻す']],
  }],
  ['cut short as it was widened, beside its backup in a folder', {
    en: ['✗ Cut short', false, 'Cut short while it was widened: it is its backup a.d88.bak with part of the new tracks', [], 'problem',
      '1 cut short while widened', ['Put the originals back']],
    ja: ['✗ 拡張が中断', false, '拡張が中断されたイメージです。バックアップ a.d88.bak の後に', [], 'problem', '1 件は拡張が中断', ['元のイメージに戻す']],
  }],
  ['a backup', {
    en: ['– Backup', false, 'A backup: left as it is, and never widened.', [], '', '1 backup left as it is', []],
    ja: ['– バックアップ', false, 'バックアップファイルです。', [], '', 'バックアップ 1 件はそのまま', []],
  }],
  ['refused, of another size', {
    en: ['✗ Not widened', true, '1000 bytes: not a single-sided 35-cylinder image', [], '', '1 not widened', []],
    ja: ['✗ 拡張できませんでした', true, '1000 バイトのファイルです。', [], '', '1 件は拡張できませんでした', []],
  }],
  ['refused, unreadable', {
    en: ['✗ Not widened', true, 'The file could not be read', [], '', '1 not widened', []],
    ja: ['✗ 拡張できませんでした', true, 'ファイルを読み取れませんでした。', [], '', '1 件は拡張できませんでした', []],
  }],
  ['the tool could not start', {
    en: ['✗ Not widened', false, 'This browser could not run the widening.', [], '', '1 not widened', []],
    ja: ['✗ 拡張できませんでした', false, 'このブラウザーでは拡張を実行できませんでした。', [], '', '1 件は拡張できませんでした', []],
  }],
  ['the tool could not be run on it', {
    en: ['✗ Not widened', false, 'The page could not widen this file.', [], '', '1 not widened', []],
    ja: ['✗ 拡張できませんでした', false, 'このページでは、このファイルを処理できませんでした。', [], '', '1 件は拡張できませんでした', []],
  }],
  ['put back', {
    en: ['↩ Put back', false, 'Put back from a.d88.bak, which is kept.', [], '', '1 put back', []],
    ja: ['↩ 元に戻しました', false, 'a.d88.bak から元に戻しました。', [], '', '1 件を元に戻しました', []],
  }],
  ['not put back', {
    en: ['– Already widened', false, 'Not put back: it is not exactly a.d88.bak widened', [], 'problem', '1 not put back', ['Put the originals back']],
    ja: ['– 拡張済み', false, '元に戻していません。このイメージは a.d88.bak を', [], 'problem', '1 件は元に戻していません', ['元のイメージに戻す']],
  }],
  ['not put back, widened in memory with no backup beside it', {
    en: ['✓ Widened', true, 'Not put back: there is no backup a.d88.bak beside it', ['Save'], 'problem', '1 not put back', ['Save into the folder']],
    ja: ['✓ 拡張しました', true, '元に戻していません。隣にバックアップ a.d88.bak がない', ['保存'], 'problem', '1 件は元に戻していません', ['フォルダーに上書き保存']],
  }],
  ['opened with the app, widened', {
    en: ['✓ Widened', true, '', ['Save'], '', '1 widened', []],
    ja: ['✓ 拡張しました', true, '', ['保存'], '', '1 件を拡張', []],
    folders: { en: ['Save into its folder'], ja: ['元のフォルダーに保存'] },
  }],
  ['opened with the app, widened already', {
    en: ['– Already widened', false, '179120 bytes: nothing to do.', [], '', '1 already widened', []],
    ja: ['– 拡張済み', false, '179120 バイトです。何もする必要はありません。', [], '', '1 件は拡張済み', []],
    folders: { en: ['Put back'], ja: ['元に戻す'] },
  }],
  ['opened with the app, widened already, its backup found', {
    en: ['– Already widened', false, '179120 bytes: nothing to do. Its backup: a.d88.bak', [], '', '1 already widened', ['Put the originals back']],
    ja: ['– 拡張済み', false, '179120 バイトです。何もする必要はありません。バックアップ: a.d88.bak', [], '', '1 件は拡張済み', ['元のイメージに戻す']],
    folders: { en: ['Put back'], ja: ['元に戻す'] },
  }],
  ['widened, from a folder, while the page saves into it', {
    en: ['✓ Widened', true, '', ['Save'], '', '1 widened', ['Saving into the folder…']],
    ja: ['✓ 拡張しました', true, '', ['保存'], '', '1 件を拡張', ['フォルダーに保存しています…']],
  }],
  ['widened, from a folder, once the page has saved into it', {
    en: ['✓ Widened', true, '', ['Save'], '', '1 widened', ['Save into the folder']],
    ja: ['✓ 拡張しました', true, '', ['保存'], '', '1 件を拡張', ['フォルダーに上書き保存']],
  }],
  ['widened, from a folder with files left out', {
    en: ['✓ Widened', true, '', ['Save'], '', '1 widened', [], '2 files in the folders were left out: only .d88 images are taken.'],
    ja: ['✓ 拡張しました', true, '', ['保存'], '', '1 件を拡張', [], 'フォルダー内の .d88 以外のファイル 2 件は対象外にしました。'],
  }],
  ['taken off the list with its folder', { en: NO_ROW, ja: NO_ROW }],
  ['cleared', { en: NO_ROW, ja: NO_ROW }],
];

// Run in the page: each state of ROW_STATES made by the list's changes, on
// a list of its own, a frame after each change, so that a change the rows
// did not draw leaves the row as the change before it drew it; its row and
// the count as the page shows them then; and the change each state ends
// with.
async function drawEachState(states, language) {
  const { list: theList, words } = window.theList;
  let last = null;
  const list = new Proxy(theList, {
    get: (module, name) => (typeof module[name] === 'function' ? (...args) => {
      last = name;
      return module[name](...args);
    } : module[name]),
  });
  const frame = () => new Promise((resolve) => { requestAnimationFrame(() => resolve()); });
  const widened = { said: [{ key: 'done', text: '35-40番トラックを追加しました。' }], widened: new Uint8Array(8) };
  const wrongSize = { said: [{ key: 'wrong-size', text: 'ファイルサイズが、153008　バイトではないので、処理を中止しました' }], widened: null };
  const image = (extra = {}) => ({ size: 153008, fingerprint: 'as read', ...extra });
  const place = () => ({ handle: {}, parent: {}, top: {} });
  const older = (extra = {}) => ({ name: 'a.d88.bak', lastModified: Date.UTC(2026, 0, 2, 3, 4), file: null, replaced: true, same: false, ...extra });
  const writable = typeof window.showDirectoryPicker === 'function';
  const add = (about = {}) => () => list.addEntries([{ name: 'a.d88', file: new File([], 'a.d88'), ...about }])[0];
  const settled = (outcome = widened, read = image()) => (entry) => list.settle(entry, outcome, read);
  const already = settled(wrongSize, { size: 179120 });
  const STEPS = {
    waiting: [add()],
    widened: [add(), settled()],
    'widened, from a folder beside an older backup': [add({ place: place(), backup: older() }), settled()],
    'widened, from a folder beside a backup of its own bytes': [add({ place: place(), backup: older() }), settled(widened, image({ sameAsBackup: true }))],
    saved: [add(), settled(), (entry) => list.saved(entry)],
    'not written into its folder, read-only': [add({ place: place() }), settled(), (entry) => list.notWritten(entry, 'readOnly')],
    // As the save dialog's answer is taken where folders can be written,
    // and elsewhere.
    'not saved over its original by the save dialog': [add(), settled(),
      (entry) => list.keptOriginal(entry, writable ? 'original' : 'originalNoFolder', writable ? {} : null, writable ? new File([], 'a.d88') : null)],
    'opened with the app, its folder found beside an older backup': [add({ home: {} }), settled(),
      (entry) => list.foundInItsFolder(entry, place(), older())],
    'opened with the app, its folder given up': [add({ home: {} }), settled(), (entry) => list.foundInItsFolder(entry, place(), older()),
      (entry) => list.placeGivenUp(entry)],
    'opened with the app, its folder chosen without it': [add({ home: {} }), settled(), (entry) => list.notInItsFolder(entry, 'notInFolder')],
    'in place': [add({ place: place() }), settled(), (entry) => list.writtenInPlace(entry)],
    'already widened': [add(), already],
    'already widened, beside its backup in a folder': [add({ place: place(), backup: older() }), already],
    'cut short as it was widened, beside its backup in a folder': [add({ place: place(), backup: older() }),
      settled(wrongSize, { size: 160000, cutShort: true })],
    'a backup': [add({ name: 'a.d88.bak' }), settled({ backup: true })],
    'refused, of another size': [add(), settled(wrongSize, { size: 1000 })],
    'refused, unreadable': [add(), settled({ said: [{ key: 'open-failed', text: "'a.d88' ファイルのオープンに失敗しました。" }], widened: null },
      { size: 0 })],
    'the tool could not start': [add(), (entry) => list.settleUnanswered(entry, true)],
    'the tool could not be run on it': [add(), (entry) => list.settleUnanswered(entry, false)],
    'put back': [add({ place: place() }), settled(), (entry) => list.writtenInPlace(entry), (entry) => list.putBack(entry)],
    'not put back': [add({ place: place(), backup: older() }), already, (entry) => list.notPutBack(entry, 'edited')],
    'not put back, widened in memory with no backup beside it': [add({ place: place() }), settled(),
      (entry) => list.notPutBack(entry, 'noBackup')],
    'opened with the app, widened': [add({ home: {} }), settled()],
    'opened with the app, widened already': [add({ home: {} }), already],
    'opened with the app, widened already, its backup found': [add({ home: {} }), already,
      (entry) => list.foundWithBackup(entry, place(), older())],
    'widened, from a folder, while the page saves into it': [add({ place: place() }), settled(), () => list.startWriting('save')],
    'widened, from a folder, once the page has saved into it': [add({ place: place() }), settled(), () => list.startWriting('save'),
      () => list.stopWriting()],
    'widened, from a folder with files left out': [add(), settled(), () => list.addFolder('another folder', 2)],
    'taken off the list with its folder': [() => list.addFolder('a folder', 0), (folder) => add({ folder })(), settled(),
      (entry) => list.removeFolder(entry.folder)],
    cleared: [add(), settled(), () => list.clearEntries()],
  };
  if (document.documentElement.lang !== language) words.switchLanguage();
  const shown = {};
  const endsWith = {};
  for (const state of states) {
    theList.clearEntries();
    let entry = null;
    for (const step of STEPS[state]) {
      entry = step(entry) ?? entry;
      await frame();
    }
    endsWith[state] = last;
    const drawn = document.querySelector('#results li');
    const visible = (element) => !element.hidden;
    const leftOut = document.getElementById('left-out');
    shown[state] = drawn ? [
      drawn.querySelector('.status').textContent.trim(),
      drawn.querySelector('.said').textContent !== '',
      drawn.querySelector('.meaning').textContent,
      Array.from(drawn.querySelectorAll('button:not([hidden])'), (button) => button.textContent),
      drawn.dataset.problem ? 'problem' : drawn.dataset.warning ? 'warning' : '',
      document.getElementById('summary').textContent,
      ['save-here', 'put-back', 'save-all'].map((id) => document.getElementById(id)).filter(visible).map((button) => button.textContent),
      visible(leftOut) ? leftOut.textContent : '',
    ] : ['', false, '', [], '', document.getElementById('summary').textContent,
      ['save-here', 'put-back', 'save-all'].map((id) => document.getElementById(id)).filter(visible).map((button) => button.textContent),
      visible(leftOut) ? leftOut.textContent : ''];
  }
  return { shown, writable, endsWith, exported: Object.keys(theList) };
}

for (const kind of BROWSERS) {
  if (!fs.existsSync(EXECUTABLES[kind])) {
    // Skipped on a machine without it; CI, which must run every test, fails.
    if (process.env.CI === 'true') throw new Error(`CI cannot skip: the page's tests need ${EXECUTABLES[kind]}`);
    describe(`the page in ${kind}`, () => test(`skipped: ${EXECUTABLES[kind]} is missing`, { skip: true }, () => {}));
    continue;
  }
  describe(`the page in ${kind}`, () => {
    let english;
    let japanese;
    const downloads = fs.mkdtempSync(path.join(work, `downloads-${kind}-`));
    before(async () => {
      english = await launch(kind, 'en-US', downloads);
      japanese = await launch(kind, 'ja', downloads);
    });
    afterEach(async () => {
      for (const page of opened.splice(0)) await page.close();
    });
    after(async () => {
      await english?.close();
      await japanese?.close();
    });

    test('each change of the list is drawn: after each, its row shows the words and buttons of its new state, and the count ' +
      'its own, in both languages', async () => {
      const { page, problems } = await openPage(english);
      await page.evaluate(await LIST_IN_THE_PAGE);
      for (const language of ['en', 'ja']) {
        const { shown, writable, endsWith, exported } = await page.evaluate(drawEachState, ROW_STATES.map(([state]) => state), language);
        assert.equal(writable, kind === 'chromium', 'folders can be written in Chromium only');
        for (const [state, expected] of ROW_STATES) {
          const [status, tells, meaning, buttons, marked, count, listButtons, leftOut = ''] = expected[language];
          const [shownStatus, shownTells, shownMeaning, shownButtons, shownMarked, shownCount, shownList, shownLeftOut] = shown[state];
          const what = `${language}: ${state} (the last change: ${endsWith[state]})`;
          assert.equal(shownStatus, status, what);
          assert.equal(shownTells, tells, `${what}: the tool's message`);
          if (meaning === '') assert.equal(shownMeaning, '', what);
          else assert.ok(shownMeaning.startsWith(meaning), `${what}: "${shownMeaning}" does not start "${meaning}"`);
          assert.deepEqual(shownButtons, [...buttons, ...(writable && expected.folders ? expected.folders[language] : [])], what);
          assert.equal(shownMarked, marked, `${what}: marked`);
          assert.equal(shownCount, count, `${what}: the count`);
          assert.deepEqual(shownList, listButtons, `${what}: the list's buttons`);
          assert.equal(shownLeftOut, leftOut, `${what}: the files left out`);
        }
        // Every change of the list ends some state of the table.
        const changes = exported.filter((name) => !LIST_QUESTIONS.includes(name));
        assert.deepEqual(changes.filter((name) => !Object.values(endsWith).includes(name)), [], 'changes of the list no state ends with');
      }
      assert.deepEqual(problems, []);
    });

    test('widens several images chosen at once to exactly what the tool makes of them', async () => {
      const { page, requests, problems } = await openPage(english);
      const input = await page.$('#files');
      await input.uploadFile(...onDisk(IMAGES));
      const shown = await rows(page, IMAGES.length);
      for (const [i, { name, bytes }] of IMAGES.entries()) {
        assert.equal(shown[i].name, name);
        assert.equal(shown[i].status, '✓ Widened');
        assert.equal(shown[i].said, DONE, name);
        assert.equal(shown[i].meaning, '', `${name}: a widened row says more than its mark and the message`);
        sameBytes(await save(page, downloads, name, kind), widenedByTheTool(bytes), name);
      }
      assert.ok(!(await page.content()).includes(BACKED_UP), 'the page claims a backup the user never gets');
      // Files chosen one by one have no folder to be saved back into.
      assert.equal(await page.$eval('#save-here', (button) => button.hidden), true, '"Save into the folder" for chosen files');
      onlyItsOwnFiles(requests, pageUrl);
      assert.deepEqual(problems, []);
    });

    test('refuses every other size, a huge file too, with the size message and why, and offers nothing to save; ' +
      'an image widened already is no failure', async () => {
      const { page, requests } = await openPage(english);
      await (await page.$('#files')).uploadFile(...onDisk(REFUSED));
      const shown = await rows(page, REFUSED.length);
      for (const [i, { name, bytes, size }] of REFUSED.entries()) {
        const length = size ?? bytes.length;
        if (length === 179120) {
          assert.deepEqual([shown[i].status, shown[i].said, shown[i].meaning],
            ['– Already widened', '', '179120 bytes: nothing to do.'], name);
        } else {
          assert.equal(shown[i].said, WRONG_SIZE, name);
          assert.equal(shown[i].status, '✗ Not widened', name);
          assert.equal(shown[i].meaning,
            `${length} bytes: not a single-sided 35-cylinder image of the 66 word processor (153008 bytes), so nothing was done.`,
            name);
        }
        assert.equal(shown[i].saves, false, `${name} is offered for saving`);
      }
      assert.equal(await summary(page), '1 already widened, 4 not widened');
      // The next file still works; the same file chosen twice is two rows.
      const [again] = onDisk([{ name: 'after refusals.d88', bytes: noise(153008) }]);
      await (await page.$('#files')).uploadFile(again);
      await rows(page, REFUSED.length + 1);
      await (await page.$('#files')).uploadFile(again);
      const twice = await rows(page, REFUSED.length + 2);
      assert.deepEqual(twice.slice(-2).map((row) => row.said), [DONE, DONE]);
      assert.equal(await summary(page), '2 widened, 1 already widened, 4 not widened');
      assert.equal(await page.$('#save-all[hidden]'), null, 'no "save all" for two widened images');
      onlyItsOwnFiles(requests, pageUrl);
    });

    test('widens files dropped on the page, with a count of those still waiting', async () => {
      const { page, requests } = await openPage(english, pageUrl, { hold: 'dropped' });
      const dropped = [
        { name: 'dropped one.d88', bytes: noise(153008) },
        { name: 'dropped short.d88', bytes: noise(1000) },
      ];
      await page.evaluate((files) => {
        const transfer = new DataTransfer();
        for (const { name, base64 } of files) {
          transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
        }
        document.querySelector('main p').dispatchEvent(
          new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }, dropped.map(({ name, bytes }) => ({ name, base64: bytes.toString('base64') })));
      // Both wait to be read: the count says so.
      await page.waitForFunction(() => document.getElementById('summary').textContent === '2 waiting');
      await page.evaluate(() => window.release());
      const shown = await rows(page, 2);
      assert.equal(await summary(page), '1 widened, 1 not widened');
      assert.equal(shown[0].said, DONE);
      assert.equal(shown[1].said, WRONG_SIZE);
      sameBytes(await save(page, downloads, 'dropped one.d88', kind), widenedByTheTool(dropped[0].bytes), 'dropped');
      onlyItsOwnFiles(requests, pageUrl);
    });

    test('widens the blank sample as the tool widens build/sample.d88, saved with the space bar', async () => {
      const { page, requests } = await openPage(english);
      await page.click('#sample');
      const shown = await rows(page, 1);
      assert.equal(shown[0].name, 'sample.d88');
      assert.equal(shown[0].said, DONE);
      sameBytes(await save(page, downloads, 'sample.d88', kind, ' '), widenedByTheTool(fs.readFileSync(SAMPLE)),
        'sample');
      onlyItsOwnFiles(requests, pageUrl);
    });

    test('saves every widened image in one .zip, refusals left out and names that differ only in case kept apart', async () => {
      const { page } = await openPage(english);
      // From four folders: two alike, two that Windows and macOS take for the same name.
      const alike = [
        { name: 'disk.d88', bytes: noise(153008, 1) },
        { name: 'disk.d88', bytes: noise(153008, 2) },
        { name: 'DISK.D88', bytes: noise(153008, 3) },
        { name: 'Disk.d88', bytes: noise(153008, 4) },
      ];
      const files = [...alike.flatMap((image) => onDisk([image])), ...onDisk([REFUSED[0], IMAGES[3]])];
      await (await page.$('#files')).uploadFile(...files);
      await rows(page, files.length);
      const zip = await downloaded(downloads, 'imgwiden-widened.zip', kind, () => page.click('#save-all'));
      const out = fs.mkdtempSync(path.join(work, 'unzipped-'));
      fs.writeFileSync(path.join(out, 'all.zip'), zip);
      execFileSync('unzip', ['-q', 'all.zip', '-d', 'all'], { cwd: out });
      const entries = ['disk.d88', 'disk (2).d88', 'DISK (3).D88', 'Disk (4).d88'];
      assert.deepEqual(fs.readdirSync(path.join(out, 'all')).sort(), [...entries, IMAGES[3].name].sort());
      for (const [i, entry] of entries.entries()) {
        sameBytes(fs.readFileSync(path.join(out, 'all', entry)), widenedByTheTool(alike[i].bytes), entry);
      }
      sameBytes(fs.readFileSync(path.join(out, 'all', IMAGES[3].name)), widenedByTheTool(IMAGES[3].bytes), 'formatted');
    });

    test('forty images chosen at once, more than are read at once, the second read slowly: the zip holds each as the ' +
      'tool makes it of its own file', async () => {
      // The second image read only once the page has read the 33rd, which
      // it reads as soon as the first has its answer, into the room the
      // first was read into, where that room is free again.
      const { page } = await openPage(english, pageUrl, {
        before: () => {
          window.readWhole = new Set();
          const released = new Promise((resolve) => { window.release = resolve; });
          const stream = Blob.prototype.stream;
          Blob.prototype.stream = function watched() {
            const inner = stream.call(this);
            if (!(this instanceof File)) return inner;
            const { name } = this;
            const reader = inner.getReader();
            return new ReadableStream({
              async pull(controller) {
                if (name === 'many 02.d88') await released;
                const { done, value } = await reader.read();
                if (!done) controller.enqueue(value);
                else {
                  window.readWhole.add(name);
                  controller.close();
                }
              },
              cancel: (why) => reader.cancel(why),
            });
          };
        },
      });
      const many = Array.from({ length: 40 }, (_, i) => ({ name: `many ${String(i + 1).padStart(2, '0')}.d88`, bytes: noise(153008, 0x700 + i) }));
      await (await page.$('#files')).uploadFile(...onDisk(many));
      await page.waitForFunction(() => window.readWhole.has('many 33.d88'));
      await page.evaluate(() => window.release());
      await rows(page, many.length);
      const all = unzipAll(await downloaded(downloads, 'imgwiden-widened.zip', kind, () => page.click('#save-all')));
      assert.deepEqual(fs.readdirSync(all).sort(), many.map(({ name }) => name));
      for (const { name, bytes } of many) sameBytes(fs.readFileSync(path.join(all, name)), widenedByTheTool(bytes), name);
      assert.equal(await summary(page), '40 widened');
    });

    test('never widens a backup chosen beside the images, whatever its size: its row says so, and nothing saves it', async () => {
      const { page } = await openPage(english);
      // As select-all in a folder gives them: an old backup, the only copy
      // of an original, is the size of an image.
      const chosen = [
        { name: 'disk.d88', bytes: noise(153008, 41) },
        { name: 'disk.d88.bak', bytes: noise(153008, 42) },
        { name: 'WIDENED.D88.BAK', bytes: noise(153008, 43) },
        { name: 'other.d88', bytes: noise(153008, 44) },
      ];
      await (await page.$('#files')).uploadFile(...onDisk(chosen));
      const shown = await rows(page, chosen.length);
      for (const i of [1, 2]) {
        assert.deepEqual([shown[i].status, shown[i].said, shown[i].meaning, shown[i].saves],
          ['– Backup', '', 'A backup: left as it is, and never widened.', false], chosen[i].name);
      }
      assert.equal(await summary(page), '2 widened, 2 backups left as they are');
      const all = unzipAll(await downloaded(downloads, 'imgwiden-widened.zip', kind, () => page.click('#save-all')));
      assert.deepEqual(fs.readdirSync(all).sort(), ['disk.d88', 'other.d88']);
      for (const i of [0, 3]) sameBytes(fs.readFileSync(path.join(all, chosen[i].name)), widenedByTheTool(chosen[i].bytes), chosen[i].name);
      // Saved, each row says so; the backups are as they were.
      assert.deepEqual((await rows(page, chosen.length)).map((row) => row.status),
        ['✓ Saved', '– Backup', '– Backup', '✓ Saved']);
    });

    test('offers "save all" only beside two or more widened images, in either language', async () => {
      const { page } = await openPage(english);
      const hidden = () => page.$eval('#save-all', (button) => button.hidden || getComputedStyle(button).visibility === 'hidden');
      await (await page.$('#files')).uploadFile(...onDisk([IMAGES[0], REFUSED[0]]));
      await rows(page, 2);
      assert.equal(await hidden(), true, '"save all" beside a single widened image');
      await page.click('#language');
      assert.equal(await hidden(), true, '"save all" beside a single widened image, once the language changed');
      await (await page.$('#files')).uploadFile(...onDisk([IMAGES[1]]));
      await rows(page, 3);
      assert.equal(await hidden(), false, 'no "save all" beside two widened images');
    });

    test('speaks the browser\'s language, and the other one at the switch, with the header in place', async () => {
      const { page } = await openPage(japanese);
      assert.equal(await page.$eval('html', (html) => html.lang), 'ja');
      assert.match(await page.$eval('h1', (h1) => h1.textContent), /66のワープロのディスクイメージを拡張/);
      await (await page.$('#files')).uploadFile(...onDisk([IMAGES[0], REFUSED[2]]));
      const shown = await rows(page, 2);
      assert.equal(shown[0].said, DONE);
      assert.equal(shown[0].status, '✓ 拡張しました');
      assert.equal(shown[1].status, '– 拡張済み');
      assert.equal(shown[1].meaning, '179120 バイトです。何もする必要はありません。',
        'no meaning on the Japanese page');
      assert.equal(await summary(page), '1 件を拡張、1 件は拡張済み');
      // In the page, whatever it is scrolled to.
      const place = () => page.evaluate(() => ['h1', '#language'].map((selector) => {
        const box = document.querySelector(selector).getBoundingClientRect();
        return [Math.round(box.left + window.scrollX), Math.round(box.top + window.scrollY)];
      }));
      const japanesePlace = await place();
      await page.click('#language');
      assert.equal(await page.$eval('html', (html) => html.lang), 'en');
      assert.equal((await rows(page, 2))[1].meaning, '179120 bytes: nothing to do.');
      assert.equal(await summary(page), '1 widened, 1 already widened');
      assert.deepEqual(await place(), japanesePlace, 'the title or the switch moved with the language');
    });

    test('fits a phone\'s width and 200% zoom without scrolling sideways; columns line up', async () => {
      const { page } = await openPage(english);
      await (await page.$('#files')).uploadFile(...onDisk([IMAGES[3], REFUSED[3],
        { name: `${'a long name '.repeat(8)}.d88`, bytes: noise(153008) }]));
      await rows(page, 3);
      const columns = await page.$$eval('#results li', (items) => items.map((item) =>
        ['.status', '.message'].map((selector) => Math.round(item.querySelector(selector).getBoundingClientRect().left))));
      assert.ok(columns.every((row) => row.join() === columns[0].join()), `columns do not line up: ${JSON.stringify(columns)}`);
      for (const [width, scale] of [[360, 1], [640, 2]]) {
        await page.setViewport({ width, height: 800, deviceScaleFactor: scale });
        if (scale === 2) await page.evaluate(() => { document.body.style.zoom = '2'; });
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert.ok(overflow <= 0, `${overflow} pixels wider than a ${width}-pixel window at ${scale * 100}%`);
      }
    });

    test('the keyboard reaches the file button, and Enter opens the file chooser', async () => {
      const { page } = await openPage(english);
      // Asked for first: puppeteer turns on catching the chooser only after
      // a round trip, and an Enter sent meanwhile opens the browser's own.
      const chosen = page.waitForFileChooser();
      let reached = false;
      for (let tab = 0; tab < 5 && !reached; ++tab) {
        await page.keyboard.press('Tab');
        reached = await page.evaluate(() => document.activeElement.id === 'choose');
      }
      assert.ok(reached, 'Tab never reaches the file button');
      await page.keyboard.press('Enter');
      const chooser = await chosen;
      assert.ok(chooser.isMultiple());
      await chooser.accept(onDisk([{ name: 'by keyboard.d88', bytes: noise(153008) }]));
      assert.equal((await rows(page, 1))[0].said, DONE);
    });

    test('the choose button opens the dialog before the page\'s program runs, and what was chosen is taken when it starts', async () => {
      // The program held back, as on a slow phone, until the test lets it go:
      // the first script the page adds, which unpacks and runs it.
      const { page } = await openPage(english, pageUrl, {
        ready: 'held',
        before: () => {
          const append = HTMLBodyElement.prototype.append;
          HTMLBodyElement.prototype.append = function held(...nodes) {
            if (nodes[0] instanceof HTMLScriptElement) {
              HTMLBodyElement.prototype.append = append;
              window.startProgram = () => append.apply(this, nodes);
              document.body.dataset.ready = 'held';
              return undefined;
            }
            return append.apply(this, nodes);
          };
        },
      });
      const chosen = page.waitForFileChooser();
      await page.click('#choose');
      await (await chosen).accept(onDisk([{ name: 'chosen early.d88', bytes: noise(153008, 51) }]));
      assert.equal(await page.$$eval('#results li', (items) => items.length), 0, 'the program ran before it was let go');
      await page.evaluate(() => window.startProgram());
      const [row] = await rows(page, 1);
      assert.deepEqual([row.name, row.said], ['chosen early.d88', DONE]);
    });

    test('names a file it cannot read in the open-failure message, and goes on', async () => {
      const { page } = await openPage(english);
      // The test keeps hold of the file chosen, as the page does not.
      await page.evaluate(() => document.addEventListener('change', (event) => {
        window.chosen = event.target.files[0];
      }, { capture: true }));
      const [file] = onDisk([{ name: 'removed since.d88', bytes: noise(153008) }]);
      await (await page.$('#files')).uploadFile(file);
      assert.equal((await rows(page, 1))[0].said, DONE);
      // Removed from the disk, the chosen file can no longer be read.
      fs.rmSync(file);
      await page.evaluate(() => {
        const transfer = new DataTransfer();
        transfer.items.add(window.chosen);
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      });
      const shown = await rows(page, 2);
      assert.equal(shown[1].said, openFailed('removed since.d88'));
      assert.match(shown[1].meaning, /^The file could not be read/);
      assert.equal(shown[1].saves, false);
      await (await page.$('#files')).uploadFile(...onDisk([{ name: 'next.d88', bytes: noise(153008) }]));
      assert.equal((await rows(page, 3))[2].said, DONE);
      // A file that could not be read is no widened image.
      assert.equal(await summary(page), '2 widened, 1 not widened');
    });

    test('says on the page and in every row, in both languages, when the browser cannot run the widening', async () => {
      const { page } = await openPage(english, pageUrl, {
        before: () => { delete window.WebAssembly; },
        ready: 'broken',
      });
      await page.evaluate((files) => {
        const transfer = new DataTransfer();
        for (const name of files) transfer.items.add(new File([new Uint8Array(153008)], name));
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }, ['one.d88', 'two.d88']);
      for (const [language, words, count] of [['en', /could not run the widening/, '2 not widened'],
        ['ja', /拡張を実行できませんでした/, '2 件は拡張できませんでした']]) {
        if (language === 'ja') await page.click('#language');
        const shown = await rows(page, 2);
        assert.equal(await summary(page), count, 'the count claims what was not widened');
        for (const row of shown) {
          assert.match(row.meaning, words, `a row left without a word (${language})`);
          assert.equal(row.saves, false);
        }
        assert.match(await page.$eval('#broken', (notice) => (notice.hidden ? '' : notice.textContent)), words);
        const choose = await page.$eval('#choose', (button) => [button.innerText, button.disabled]);
        assert.equal(choose[1], true, 'the choose button still offers to widen');
        assert.match(choose[0], language === 'en' ? /cannot widen/ : /拡張できません/);
      }
    });

    test('widens and saves where the browser has no base64 decoder, no SHA-256 for the page and no reader into the page\'s ' +
      'own memory of its own, and says it cannot widen where the page was cut short', async () => {
      const { page: plain, problems } = await openPage(english, pageUrl, {
        before: () => {
          delete Uint8Array.fromBase64;
          Object.defineProperty(crypto, 'subtle', { value: undefined });
          const getReader = ReadableStream.prototype.getReader;
          ReadableStream.prototype.getReader = function plainReader(options) {
            if (options && options.mode === 'byob') throw new TypeError('no byte reader');
            return getReader.call(this, options);
          };
        },
      });
      const image = { name: 'plain.d88', bytes: noise(153008, 71) };
      await (await plain.$('#files')).uploadFile(...onDisk([image, REFUSED[4]]));
      const shown = await rows(plain, 2);
      assert.equal(shown[0].said, DONE);
      assert.match(shown[1].meaning, /^68719476736 bytes: not a single-sided/);
      sameBytes(await save(plain, downloads, image.name, kind), widenedByTheTool(image.bytes), 'saved');
      assert.deepEqual(problems, []);
      // As a download broken off in the page's program.
      const built = fs.readFileSync(pageFile, 'utf8');
      const cut = path.join(work, 'cut short.html');
      fs.writeFileSync(cut, built.slice(0, built.indexOf('id="program">') + 2000));
      const { page } = await openPage(english, fileUrl(cut), { ready: 'broken' });
      assert.match(await page.$eval('#broken', (notice) => (notice.hidden ? '' : notice.textContent)), /could not run the widening/);
      assert.deepEqual(await page.$$eval('#choose, #open-folder, #sample', (buttons) => buttons.map((button) => button.disabled)),
        [true, true, true]);
    });

    test('served from a static host, it asks for nothing but its own page', async () => {
      await withStaticHost(async (url) => {
        const { page, requests, problems } = await openPage(english, url);
        await (await page.$('#files')).uploadFile(...onDisk([{ name: 'served.d88', bytes: noise(153008) }]));
        assert.equal((await rows(page, 1))[0].said, DONE);
        sameBytes(await save(page, downloads, 'served.d88', kind), widenedByTheTool(noise(153008)), 'served');
        onlyItsOwnFiles(requests, url);
        assert.deepEqual(problems, []);
      });
    });

    test('with thirty images: the new rows come into view, a count stays in view, refusals stand out', async () => {
      const { page } = await openPage(english, pageUrl, { viewport: { width: 1280, height: 900 } });
      // Three rows, the last of which would be below the fold where they arrive.
      await (await page.$('#files')).uploadFile(...onDisk(THIRTY.slice(0, 3)));
      await rows(page, 3);
      await until(async () => (await Promise.all([1, 2, 3].map((n) => rowInView(page, n)))).every(Boolean),
        'the three rows chosen come into view');
      // Twenty-seven more: the first of them comes to the top, below the count.
      await (await page.$('#files')).uploadFile(...onDisk(THIRTY.slice(3)));
      await rows(page, 30);
      await until(() => rowInView(page, 4, { atTop: true }), 'the first of the new rows comes to the top');
      assert.equal(await summary(page), '28 widened, 1 already widened, 1 not widened');
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      const barInView = await page.$eval('#summary-bar', (bar) => bar.getBoundingClientRect().top >= -1);
      assert.ok(barInView, 'the count is out of sight at the end of the list');
      const look = (n) => page.$eval(`#results li:nth-child(${n})`, (row) => getComputedStyle(row).backgroundColor);
      assert.notEqual(await look(18), await look(17), 'a refused row looks like a widened one');
      assert.equal(await look(7), await look(6), 'an image widened already looks like a failure');
      await page.click('#language');
      // The frame after the press has drawn the rows in the other language.
      await twoFrames(page);
      assert.equal(await summary(page), '28 件を拡張、1 件は拡張済み、1 件は拡張できませんでした');
    });

    test('thirty images fit in two screens at 1280 by 900 and five on a 390 by 844 phone, in both languages', async () => {
      for (const [language, browser] of [['ja', japanese], ['en', english]]) {
        for (const [label, width, height, screens, touch] of [['desktop', 1280, 900, 2, false], ['phone', 390, 844, 5, true]]) {
          const { page } = await openPage(browser, pageUrl, {
            viewport: { width, height, hasTouch: touch, isMobile: touch },
          });
          await (await page.$('#files')).uploadFile(...onDisk(THIRTY));
          await rows(page, THIRTY.length);
          const list = await page.$$eval('#results li', (items) =>
            items[items.length - 1].getBoundingClientRect().bottom - items[0].getBoundingClientRect().top);
          assert.ok(list <= screens * height,
            `the list takes ${(list / height).toFixed(2)} screens at ${width} by ${height} in ${language}, not at most ${screens}`);
          // As the person sees it, with the first row at the top, and the page whole.
          await until(() => rowInView(page, 1, { atTop: true }), `the first row comes to the top (${language}, ${label})`,
            () => page.evaluate(() => JSON.stringify({ row: document.querySelector('#results li').getBoundingClientRect().top,
              bar: document.getElementById('summary-bar').getBoundingClientRect().bottom, scrolled: window.scrollY })));
          await page.screenshot({ path: path.join(SCREENSHOTS, `screenshot-${kind}-${language}-${label}.png`) });
          await page.screenshot({ path: path.join(SCREENSHOTS, `screenshot-${kind}-${language}-${label}-whole.png`), fullPage: true });
        }
      }
    });

    test('"save all" cannot be pressed while images wait, and says why; once all are done it saves them all', async () => {
      const { page } = await openPage(english, pageUrl, {
        dialog: true,
        // A save dialog that notes what it was asked to save, and is
        // cancelled; the last disk read only once the button was pressed.
        before: () => {
          window.asked = [];
          window.showSaveFilePicker = async ({ suggestedName }) => {
            window.asked.push(suggestedName);
            throw new DOMException('Cancelled.', 'AbortError');
          };
        },
        hold: THIRTY[THIRTY.length - 1].name,
      });
      // Pressed the moment it shows, while the others still wait.
      await page.evaluate(() => {
        const button = document.getElementById('save-all');
        new MutationObserver((records, observer) => {
          const waiting = Array.from(document.querySelectorAll('#results li')).some((row) => !row.dataset.outcome);
          if (button.hidden || !waiting) return;
          observer.disconnect();
          button.click();
          window.pressed = { disabled: button.disabled, text: button.textContent, asked: window.asked.length };
          window.release();
        }).observe(document.getElementById('summary-bar'), { subtree: true, childList: true, attributes: true, characterData: true });
      });
      await (await page.$('#files')).uploadFile(...onDisk(THIRTY));
      await rows(page, THIRTY.length);
      assert.deepEqual(await page.evaluate(() => window.pressed),
        { disabled: true, text: 'Save all: once every image is done', asked: 0 });
      assert.deepEqual(await page.evaluate(() => window.asked), [], 'part of the list was offered for saving');
      assert.equal(await page.$eval('#save-all', (button) => [button.disabled, button.textContent].join()),
        'false,Save all as one ZIP');
      await page.evaluate(() => { delete window.showSaveFilePicker; });
      const all = unzipAll(await downloaded(downloads, 'imgwiden-widened.zip', kind, () => page.click('#save-all')));
      assert.deepEqual(fs.readdirSync(all).sort(),
        THIRTY.filter(({ bytes }) => bytes.length === 153008).map(({ name }) => name).sort());
    });

    test('"clear the list" takes every row and every widened image away, also those still waiting', async () => {
      const { page } = await openPage(english);
      await (await page.$('#files')).uploadFile(...onDisk([IMAGES[0], IMAGES[1], REFUSED[0]]));
      await rows(page, 3);
      await page.click('#clear');
      // The frame after the press has drawn the list as it now is.
      await twoFrames(page);
      assert.equal(await page.$$eval('#results li', (items) => items.length), 0);
      assert.equal(await page.$eval('#summary-bar', (bar) => bar.hidden), true, 'a count of nothing');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'choose', 'the focus is lost');
      // Thirty dropped and cleared at once: none of them comes back.
      await page.evaluate((count) => {
        const transfer = new DataTransfer();
        for (let i = 0; i < count; ++i) transfer.items.add(new File([new Uint8Array(153008)], `cleared ${i}.d88`));
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
        document.getElementById('clear').click();
      }, 30);
      // One file after another: once these two have their answers, so have the thirty.
      const after = [{ name: IMAGES[0].name, bytes: noise(153008, 31) }, { name: 'after.d88', bytes: noise(153008, 32) }];
      await (await page.$('#files')).uploadFile(...onDisk(after));
      assert.deepEqual((await rows(page, 2)).map((row) => row.name), after.map(({ name }) => name));
      assert.equal(await summary(page), '2 widened');
      const all = unzipAll(await downloaded(downloads, 'imgwiden-widened.zip', kind, () => page.click('#save-all')));
      assert.deepEqual(fs.readdirSync(all).sort(), after.map(({ name }) => name).sort(), 'the zip holds what was cleared');
      for (const { name, bytes } of after) sameBytes(fs.readFileSync(path.join(all, name)), widenedByTheTool(bytes), name);
    });

    test('a folder dropped gives its .d88 images in any case, in the folders within too, each by its path in the folder, a backup beside no image as a backup, and says how many files it left out', async () => {
      const { page } = await openPage(english);
      if (kind === 'chromium') {
        await dropFolder(page, folderOnDisk());
      } else {
        // The driver drops no folder in Firefox.
        await dropFolderStandIn(page);
      }
      const shown = await rows(page, FOLDER_TAKEN.length);
      assert.deepEqual(shown.map((row) => row.name), FOLDER_TAKEN);
      assert.deepEqual(shown.map((row) => row.said), FOLDER_SAID);
      assert.equal(await page.$eval('#left-out', (line) => (line.hidden ? '' : line.textContent)), FOLDER_LEFT_OUT);
      // Where the page may write into the folder, saving would replace the
      // backup beside disk 2.d88: its row and the count say so first.
      if (kind === 'chromium') {
        assert.match(shown[0].meaning, /^Saving into the folder replaces its older backup disk 2\.d88\.bak of .*\d/);
        assert.equal(await summary(page), `${FOLDER_COUNT}, saving replaces 1 older backup`);
      } else {
        assert.equal(shown[0].meaning, '');
        assert.equal(await summary(page), FOLDER_COUNT);
      }
      sameBytes(await save(page, downloads, 'disk 10.d88', kind), widenedByTheTool(FOLDER[1].bytes), 'from the folder');
      // Only where the browser lets a page write into a folder is one
      // opened, or saved back into.
      const offered = await page.evaluate(() => ['#open-folder', '#save-here'].map((selector) =>
        document.querySelector(selector).getClientRects().length > 0));
      assert.deepEqual(offered, kind === 'chromium' ? [true, true] : [false, false]);
    });

    if (kind !== 'chromium') return;

    test('saves through the browser\'s save dialog, with the name suggested; a cancelled dialog saves nothing; ' +
      'a dialog that cannot open falls back to a download', async () => {
      await withStaticHost(async (url) => {
        // The dialog answered with a file of the origin's private file
        // system; then cancelled; then refused, as a browser refuses a
        // dialog the user did not ask for.
        const { page, problems } = await openPage(english, url, {
          dialog: true,
          before: () => {
            window.suggested = [];
            // Every download the page starts goes through a link it clicks.
            window.downloadsStarted = 0;
            const click = HTMLAnchorElement.prototype.click;
            HTMLAnchorElement.prototype.click = function clicked() {
              if (this.download) window.downloadsStarted += 1;
              return click.call(this);
            };
            window.showSaveFilePicker = async ({ suggestedName }) => {
              window.suggested.push(suggestedName);
              if (window.answer) throw new DOMException('The dialog did not open.', window.answer);
              const folder = await navigator.storage.getDirectory();
              return folder.getFileHandle(suggestedName, { create: true });
            };
          },
        });
        const image = { name: 'picked.d88', bytes: noise(153008) };
        await (await page.$('#files')).uploadFile(...onDisk([image]));
        await rows(page, 1);
        await page.click('#results button.save');
        const saved = await page.waitForFunction(async () => {
          try {
            const folder = await navigator.storage.getDirectory();
            const file = await (await folder.getFileHandle('picked.d88')).getFile();
            return file.size === 179120 && Array.from(new Uint8Array(await file.arrayBuffer()));
          } catch (error) {
            return false;
          }
        });
        sameBytes(Buffer.from(await saved.jsonValue()), widenedByTheTool(image.bytes), 'through the dialog');
        await page.waitForFunction(() => document.querySelector('#results .status').textContent.trim() === '✓ Saved');

        const before = await page.$eval('#results', (list) => list.innerHTML);
        const downloadsBefore = fs.readdirSync(downloads);
        await page.evaluate(() => { window.answer = 'AbortError'; });
        await page.click('#results button.save');
        await page.waitForFunction(() => window.suggested.length === 2);
        // The page has done with the press: what it does after the dialog's
        // answer it does before the next frame.
        await twoFrames(page);
        assert.equal(await page.evaluate(() => window.downloadsStarted), 0, 'a cancelled dialog still saved the file');
        assert.deepEqual(fs.readdirSync(downloads), downloadsBefore, 'a cancelled dialog still saved the file');
        assert.equal(await page.$eval('#results', (list) => list.innerHTML), before, 'a cancelled dialog changed the page');

        await page.evaluate(() => { window.answer = 'SecurityError'; });
        sameBytes(await save(page, downloads, 'picked.d88', kind), widenedByTheTool(image.bytes), 'when the dialog cannot open');
        assert.equal(await page.evaluate(() => window.downloadsStarted), 1);
        assert.deepEqual(await page.evaluate(() => window.suggested), ['picked.d88', 'picked.d88', 'picked.d88']);
        assert.deepEqual(problems, []);
      });
    });

    test('the save dialog pointed at the original itself, emptied by the browser as Chromium does or not: the ' +
      'original\'s bytes are there again, nothing is saved over it, and the row says why; changed on the disk since it ' +
      'was read, it is named, and nothing is written over it', async () => {
      for (const [how, emptied, changed] of [['as it stands', false, false], ['emptied', true, false], ['changed', false, true]]) {
        await withStaticHost(async (url) => {
          const original = noise(153008, 0x5a5);
          const [chosen] = onDisk([{ name: 'DISK03.D88', bytes: original }]);
          const { page, problems } = await openPage(english, url, {
            dialog: true,
            before: () => {
              window.showSaveFilePicker = async ({ suggestedName }) => {
                const folder = await navigator.storage.getDirectory();
                const handle = await folder.getFileHandle(suggestedName, { create: true });
                if (window.changed) {
                  // The emulator wrote to the original as the dialog was
                  // open: the same size, other bytes.
                  const writable = await handle.createWritable();
                  await writable.write(Uint8Array.from(atob(window.changed), (c) => c.charCodeAt(0)));
                  await writable.close();
                  await window.changeTheOriginal();
                }
                if (window.emptied) {
                  // As Chromium does: the file chosen emptied as the dialog
                  // gives it, the original on the disk with it.
                  const writable = await handle.createWritable();
                  await writable.close();
                  await window.emptyTheOriginal();
                }
                return handle;
              };
            },
          });
          const now = changed ? noise(153008, 0x5a6) : original;
          await page.exposeFunction('emptyTheOriginal', () => fs.truncateSync(chosen, 0));
          await page.exposeFunction('changeTheOriginal', () => fs.writeFileSync(chosen, now));
          // The origin's file system stands for the stick: the original in
          // it, beside last year's backup.
          await page.evaluate(async (base64, emptied) => {
            window.emptied = emptied;
            const folder = await navigator.storage.getDirectory();
            for (const [name, bytes] of [['DISK03.D88', base64], ['DISK03.D88.BAK', btoa('last year')]]) {
              const writable = await (await folder.getFileHandle(name, { create: true })).createWritable();
              await writable.write(Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0)));
              await writable.close();
            }
          }, original.toString('base64'), emptied);
          await (await page.$('#files')).uploadFile(chosen);
          await rows(page, 1);
          if (changed) await page.evaluate((base64) => { window.changed = base64; }, now.toString('base64'));
          await page.click('#results button.save');
          await page.waitForFunction(() => document.querySelector('#results li').dataset.state === 'notWritten');
          const there = await page.evaluate(async () => {
            const folder = await navigator.storage.getDirectory();
            const file = await (await folder.getFileHandle('DISK03.D88')).getFile();
            return Array.from(new Uint8Array(await file.arrayBuffer()));
          });
          sameBytes(Buffer.from(there), now, `the original, ${how}`);
          const [row] = await rows(page, 1);
          assert.equal(row.status, '✓ Widened', how);
          assert.match(row.meaning, changed
            ? /^Not saved: DISK03\.D88, the original, changed on the disk after it was read, so nothing was written over it\.$/
            : /^Not saved over DISK03\.D88: that is the original, .* “Save into its folder” writes its backup DISK03\.D88\.bak first/, how);
          assert.equal(await page.$$eval('#results li button:not([hidden])', (buttons) => buttons.map((button) => button.textContent).join()),
            changed ? 'Save' : 'Save,Save into its folder', how);
          assert.equal(await summary(page), '1 widened', how);
          assert.deepEqual(problems, []);
        });
      }
    });

    test('a folder dropped that holds no image says what it left out', { skip: kind !== 'chromium' && 'the driver drops no folder in Firefox' }, async () => {
      const { page } = await openPage(english);
      const folder = fs.mkdtempSync(path.join(work, 'no-images-'));
      fs.writeFileSync(path.join(folder, 'notes.txt'), 'not an image');
      await dropFolder(page, folder);
      await page.waitForFunction(() => !document.getElementById('left-out').hidden);
      assert.equal(await page.$eval('#left-out', (line) => line.textContent), FOLDER_LEFT_OUT);
      assert.equal(await page.$$eval('#results li', (shown) => shown.length), 0);
    });

    // A drag reaches a part of the page that was not under it a moment ago
    // (the pointer moved onto it, or rows that came in moved it there): the
    // browser then tells only that part that the drag entered it, and a
    // drop that follows at once is the page's only if it took that too.
    test('a file let go of just as the drag comes onto another part of the page is taken',
      { skip: kind !== 'chromium' && 'the driver drags no file in Firefox' }, async () => {
        const { page } = await openPage(english);
        const [file] = onDisk([{ name: 'let go.d88', bytes: noise(153008, 61) }]);
        const data = { items: [], files: [file], dragOperationsMask: 1 };
        const middle = (selector) => page.$eval(selector, (element) => {
          const box = element.getBoundingClientRect();
          return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
        });
        // The drop area is outlined while a drag is over the page, and only then.
        const outline = () => page.$eval('#drop', (area) => getComputedStyle(area).borderColor);
        const resting = await outline();
        const heading = await middle('h1');
        await page.mouse.dragEnter(heading, data);
        await page.mouse.dragOver(heading, data);
        assert.notEqual(await outline(), resting, 'the drop area outlined during the drag');
        await page.mouse.drop(await middle('#guidance li'), data);
        assert.equal(await outline(), resting, 'the drop area as it was after the drop');
        const [row] = await rows(page, 1);
        assert.equal(row.name, 'let go.d88');
        assert.equal(row.said, DONE);
      });

    test('on a touch screen it does not ask to drop, and the first row of a choice comes to the top, while the rest wait, ' +
      'and stays there', async () => {
      // The rest of the second choice read only once the first of it is at the top.
      const { page } = await openPage(english, pageUrl, { viewport: { width: 390, height: 600, hasTouch: true, isMobile: true }, hold: 'later' });
      assert.equal(await page.evaluate(() => window.matchMedia('(pointer: coarse)').matches), true);
      assert.ok(!(await page.evaluate(() => document.body.innerText)).includes('drop'), 'drop wording on a touch screen');
      const touched = (name, from, count) => onDisk(Array.from({ length: count },
        (_, i) => ({ name: `${name} ${from + i}.d88`, bytes: noise(153008, from + i) })));
      await (await page.$('#files')).uploadFile(...touched('touch', 1, 3));
      await rows(page, 3);
      await (await page.$('#files')).uploadFile(...touched('touch', 4, 1), ...touched('later', 5, 7));
      const where = () => page.evaluate(() => JSON.stringify({ row: document.querySelector('#results li:nth-child(4)').getBoundingClientRect().top,
        bar: document.getElementById('summary-bar').getBoundingClientRect().bottom, scrolled: window.scrollY,
        height: document.documentElement.scrollHeight }));
      await until(() => rowInView(page, 4, { atTop: true }), 'the first of the rows just chosen comes to the top', where);
      await page.evaluate(() => window.release());
      await rows(page, 11);
      await twoFrames(page);
      assert.ok(await rowInView(page, 4, { atTop: true }), `the first of the rows just chosen left the top as the rest arrived: ${await where()}`);
    });

    test('meets WCAG 2.2 AA with thirty results on the page, in both languages (axe-core)', async () => {
      for (const browser of [english, japanese]) {
        const { page } = await openPage(browser);
        await (await page.$('#files')).uploadFile(...onDisk(THIRTY));
        await rows(page, THIRTY.length);
        await page.evaluate(AXE);
        const violations = await page.evaluate(async () => (await axe.run(document, {
          runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] },
        })).violations.map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target).join(' ')}`));
        assert.deepEqual(violations, []);
      }
    });
  });
}
