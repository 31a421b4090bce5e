// The page's costs, measured in the page itself in headless Chromium: from
// loading to ready (the module compiled and started); for each image, from
// choosing it to its save button, in the page and in a floor page that only
// reads the file and offers 179120 bytes back (bench/floor.html), one image
// at a time as a person chooses them, both in one browser; and the memory
// the page holds after 500 images chosen at once, against what the kept
// results need. Prints the figures; judges nothing.
//   node bench/page.mjs build-web/index.html IMAGE
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const [page, image] = process.argv.slice(2).map((file) => path.resolve(file));
const floor = path.join(path.dirname(fileURLToPath(import.meta.url)), 'floor.html');
const RUNS = 40;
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

async function open(file) {
  const tab = await browser.newPage();
  await tab.evaluateOnNewDocument(() => { delete window.showSaveFilePicker; });
  await tab.goto(`file://${file}`);
  await tab.waitForSelector('body[data-ready="true"]');
  return tab;
}

// Per image, one at a time; the pages take turns, so that both see the
// same machine.
async function perImage(tab, from, count) {
  for (let i = from; i < from + count; ++i) {
    await (await tab.$('#files')).uploadFile(files[i]);
    await tab.waitForFunction((n) => document.querySelectorAll('#results button.save').length === n,
      { polling: 'mutation' }, i + 1);
  }
  return tab.evaluate(() => performance.getEntriesByType('measure').map((entry) => entry.duration));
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

  const real = await open(page);
  const bare = await open(floor);
  const times = { real: [], bare: [] };
  for (let round = 0; round < RUNS / 10; ++round) {
    times.real = await perImage(real, round * 10, 10);
    times.bare = await perImage(bare, round * 10, 10);
  }
  await real.close();
  await bare.close();
  const [pageTime, floorTime] = [median(times.real), median(times.bare)];
  console.log(`per image     page ${pageTime.toFixed(1)} ms, floor ${floorTime.toFixed(1)} ms, ratio ` +
    `${(pageTime / floorTime).toFixed(2)} (target at most 1.3), medians of ${times.real.length}, from choosing ` +
    'to the save button');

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
