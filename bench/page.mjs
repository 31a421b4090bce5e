// The page's times, measured in the page itself in headless Chromium: from
// loading to ready (the module compiled and started), and for each image,
// from choosing it to its save link. Prints the figures; judges nothing.
//   node bench/page.mjs build-web/index.html IMAGE
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [page, image] = process.argv.slice(2).map((file) => path.resolve(file));
const RUNS = 30;
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'imgwiden-bench-'));
const files = Array.from({ length: RUNS }, (_, i) => {
  const file = path.join(folder, `disk${i}.d88`);
  fs.copyFileSync(image, file);
  return file;
});
const browser = await puppeteer.launch({
  executablePath: process.env.IMGWIDEN_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
try {
  const ready = [];
  let perImage = [];
  for (let load = 0; load < 5; ++load) {
    const tab = await browser.newPage();
    await tab.goto(`file://${page}`);
    await tab.waitForSelector('body[data-ready="true"]');
    ready.push(await tab.evaluate(() => performance.getEntriesByName('imgwiden-ready')[0].startTime));
    if (load === 0) {
      // One at a time, as a person chooses them.
      for (const [i, file] of files.entries()) {
        await (await tab.$('#files')).uploadFile(file);
        await tab.waitForFunction((count) => document.querySelectorAll('#results a.save').length === count,
          { polling: 'mutation' }, i + 1);
      }
      perImage = await tab.evaluate(() => performance.getEntriesByType('measure').map((entry) => entry.duration));
    }
    await tab.close();
  }
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  console.log(`page ready    median ${median(ready).toFixed(1)} ms of ${ready.length} loads (from navigation start)`);
  console.log(`per image     median ${median(perImage).toFixed(1)} ms, slowest ${Math.max(...perImage).toFixed(1)} ms ` +
    `of ${perImage.length}, from choosing to the save link (target at most 20)`);
} finally {
  await browser.close();
  fs.rmSync(folder, { recursive: true, force: true });
}
