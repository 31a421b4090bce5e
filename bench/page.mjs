// The page's costs in headless Chromium: from loading to ready (the module
// compiled and started); for each image, the page beside a floor page that
// only reads the file and offers 179120 bytes back (bench/floor.html); and the
// memory the page holds after 500 images chosen at once, against what the
// kept results need. Prints the figures; judges nothing.
//
// The two pages are timed alike: each in a tab of its own, brought to the
// front before each block of images it is given (a tab in the background is
// throttled), the page and the floor taking turns, one image chosen at a
// time as a person chooses them, after a first block each that warms them up.
// Each image is timed two ways: by the page's own mark (from choosing it to
// its save button, performance.measure in each page's script), and from
// outside the page's script, by a watcher the benchmark puts in before the
// page's own scripts: from the file input's change event to the completion
// message appearing in the list of results. And cold, as a person meets
// it: a fresh tab of each page, in front, given 20 images one by one, the
// first two not counted, timed by the watcher; the page and the floor take
// turns, a fresh tab each time.
//   node bench/page.mjs build-web/index.html IMAGE
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const [page, image] = process.argv.slice(2).map((file) => path.resolve(file));
const floor = path.join(path.dirname(fileURLToPath(import.meta.url)), 'floor.html');
const BLOCKS = 10;  // per page, taking turns
const PER_BLOCK = 20;
const COLD_TABS = 8;  // per page, taking turns
const COLD_SKIPPED = 2;  // of each fresh tab's images, the first not counted
const MANY = 500;
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'imgwiden-bench-'));
const files = Array.from({ length: MANY }, (_, i) => {
  const file = path.join(folder, `disk${i}.d88`);
  fs.copyFileSync(image, file);
  return file;
});
const browser = await puppeteer.launch({
  executablePath: process.env.IMGWIDEN_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const MB = 1024 * 1024;

// Runs in each page before its own scripts: the time from each change of
// the file input to the completion message's appearance in the page. It
// looks only at what each change to the page added, so that its own cost,
// which falls inside the pages' own marks too, stays next to nothing.
function watch() {
  const DONE = '35-40番トラックを追加しました。';
  window.timesSeenFromOutside = [];
  let changed = null;
  window.addEventListener('change', () => { changed = performance.now(); }, { capture: true });
  const says = (node) => (node.nodeType === Node.TEXT_NODE ? node.data : node.textContent).includes(DONE);
  new MutationObserver((records) => {
    if (changed === null) return;
    for (const record of records) {
      const added = record.type === 'characterData' ? [record.target] : Array.from(record.addedNodes);
      if (added.some(says)) {
        window.timesSeenFromOutside.push(performance.now() - changed);
        changed = null;
        return;
      }
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

// A fresh tab in front, with the page loaded and ready.
async function open(file) {
  const tab = await browser.newPage();
  await tab.bringToFront();
  await tab.evaluateOnNewDocument(() => { delete window.showSaveFilePicker; });
  await tab.evaluateOnNewDocument(watch);
  await tab.goto(`file://${file}`);
  await tab.waitForSelector('body[data-ready="true"]');
  return tab;
}

// A block of images, one at a time, with the tab in front: both measures of
// each, from the `done`-th image on.
async function block(tab, from, done) {
  await tab.bringToFront();
  if (await tab.evaluate(() => document.visibilityState) !== 'visible') throw new Error('the tab is not in front');
  for (let i = 0; i < PER_BLOCK; ++i) {
    await (await tab.$('#files')).uploadFile(files[from + i]);
    await tab.waitForFunction((n) => window.timesSeenFromOutside.length === n &&
      document.querySelectorAll('#results button.save').length === n, { polling: 'mutation' }, done + i + 1);
  }
  return tab.evaluate((done) => ({
    own: performance.getEntriesByType('measure').map((entry) => entry.duration).slice(done),
    outside: window.timesSeenFromOutside.slice(done),
  }), done);
}

// Where a cold tab's time goes, image by image: a CPU profile of a fresh
// tab given the images of a block one by one, each sample put down to what
// it was doing. The page's scripts are told apart by their lines in it: the
// tool as Emscripten compiled it (its WebAssembly, and the JavaScript of its
// file system), and the page's own script.
async function whereItGoes(file) {
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  const toolFrom = lines.findIndex((line) => line.startsWith('var createImgwiden'));
  const pageFrom = lines.findIndex((line) => line.startsWith("<script>'use strict';"));
  const tab = await open(file);
  const session = await tab.createCDPSession();
  await session.send('Profiler.enable');
  await session.send('Profiler.setSamplingInterval', { interval: 50 });
  await session.send('Profiler.start');
  await block(tab, 0, 0);
  const { profile } = await session.send('Profiler.stop');
  await tab.close();
  const nodes = new Map(profile.nodes.map((node) => [node.id, node.callFrame]));
  const spent = new Map();
  profile.samples.forEach((id, i) => {
    const { functionName: name, url, lineNumber } = nodes.get(id);
    const what = name === '(idle)' ? null
      : url.startsWith('wasm:') ? 'the tool (WebAssembly)'
        : url && toolFrom >= 0 && lineNumber >= toolFrom && (pageFrom < 0 || lineNumber < pageFrom)
          ? "the tool's file system (JavaScript)"
          : url ? "the page's script"
            : ['getBoundingClientRect', 'scrollBy', 'requestAnimationFrame'].includes(name) ? 'bringing a row into view'
              : name === 'arrayBuffer' ? 'reading the file'
                : name === '(program)' ? "the browser's own work (style, layout, paint)"
                  : name === '(garbage collector)' ? 'collecting garbage' : "the page's script";
    if (what) spent.set(what, (spent.get(what) || 0) + profile.timeDeltas[i] / 1000 / PER_BLOCK);
  });
  return [...spent.entries()].sort((a, b) => b[1] - a[1]);
}

// What the page holds: the JavaScript heap and the buffers behind it (the
// module's memory and every kept image among them), after a collection.
async function held(tab) {
  const session = await tab.createCDPSession();
  await session.send('HeapProfiler.collectGarbage');
  const usage = await session.send('Runtime.getHeapUsage');
  return usage.usedSize + (usage.backingStorageSize || 0);
}

try {
  const ready = [];
  for (let load = 0; load < 5; ++load) {
    const tab = await open(page);
    ready.push(await tab.evaluate(() => performance.getEntriesByName('imgwiden-ready')[0].startTime));
    await tab.close();
  }
  console.log(`page ready    median ${median(ready).toFixed(1)} ms of ${ready.length} loads (from navigation start)`);

  const tabs = { page: await open(page), floor: await open(floor) };
  const times = { page: { own: [], outside: [] }, floor: { own: [], outside: [] } };
  // A first round, not counted: the first file reads and the compilation of
  // each page's code are slower, and would fall on whichever came first.
  for (let round = -1; round < BLOCKS; ++round) {
    // Each goes first every other round.
    const order = round % 2 === 0 ? ['page', 'floor'] : ['floor', 'page'];
    for (const kind of order) {
      const got = await block(tabs[kind], (round + 1) * PER_BLOCK, (round + 1) * PER_BLOCK);
      if (round < 0) continue;
      times[kind].own.push(...got.own);
      times[kind].outside.push(...got.outside);
    }
  }
  await tabs.page.close();
  await tabs.floor.close();

  const cold = { page: [], floor: [] };
  for (let round = 0; round < COLD_TABS; ++round) {
    for (const kind of round % 2 === 0 ? ['page', 'floor'] : ['floor', 'page']) {
      const tab = await open(kind === 'page' ? page : floor);
      const got = await block(tab, 0, 0);
      cold[kind].push(...got.outside.slice(COLD_SKIPPED));
      await tab.close();
    }
  }
  for (const [method, label] of [['own', "the page's own mark, choosing to the save button"],
    ['outside', 'from outside the script, change event to the completion message']]) {
    const [pageTime, floorTime] = [median(times.page[method]), median(times.floor[method])];
    console.log(`per image     page ${pageTime.toFixed(1)} ms, floor ${floorTime.toFixed(1)} ms, ratio ` +
      `${(pageTime / floorTime).toFixed(2)} (target at most 1.3): ${label}; medians of ` +
      `${times.page[method].length}, each tab in front`);
  }
  {
    const [pageTime, floorTime] = [median(cold.page), median(cold.floor)];
    console.log(`per image     page ${pageTime.toFixed(1)} ms, floor ${floorTime.toFixed(1)} ms, ratio ` +
      `${(pageTime / floorTime).toFixed(2)} (target at most 1.3): cold, a fresh tab in front, ${PER_BLOCK} images one ` +
      `by one from the change event to the completion message, the first ${COLD_SKIPPED} not counted; medians of ` +
      `${cold.page.length}`);
    for (const [kind, file] of [['page', page], ['floor', floor]]) {
      const parts = await whereItGoes(file);
      console.log(`  where it goes, cold, ${kind}: ` +
        `${parts.map(([what, ms]) => `${what} ${ms.toFixed(2)} ms`).join(', ')} (CPU profile, per image)`);
    }
  }

  const many = await open(page);
  const before = await held(many);
  const started = Date.now();
  await (await many.$('#files')).uploadFile(...files);
  await many.waitForFunction((n) => document.querySelectorAll('#results li[data-outcome]').length === n,
    { polling: 1000, timeout: 600000 }, MANY);
  const seconds = (Date.now() - started) / 1000;
  const after = await held(many);
  const need = MANY * 179120;
  console.log(`${MANY} images   done in ${seconds.toFixed(1)} s; memory held ${(before / MB).toFixed(1)} MiB ` +
    `at start, ${(after / MB).toFixed(1)} MiB after: ${((after - before) / MB).toFixed(1)} MiB more, where the ` +
    `kept images need ${(need / MB).toFixed(1)} MiB (ratio ${((after - before) / need).toFixed(2)})`);
  await many.close();
} finally {
  await browser.close();
  fs.rmSync(folder, { recursive: true, force: true });
}
