// The page's costs in Chromium, each beside a floor page that only reads the
// file and offers 179120 bytes back (bench/floor.html), timed alike: the two
// take turns, each in a tab of its own brought to the front (a tab in the
// background is throttled). Prints the figures; judges nothing.
//
// - First paint, as on a phone: fresh tabs with the CPU slowed four times
//   (the DevTools protocol's CPU throttling), the first contentful paint of
//   each page, and when the page is ready to take files (the tool started),
//   against the first paint of the page's own text as a static page (the
//   page with its scripts taken out, showing the text the page shows), and
//   of the floor; the page as it is, and made simpler: its start script
//   giving the root element its attributes itself, with no second <html>
//   tag; and any pages given with --beside (another build of the page, say),
//   all in the same run, taking turns; medians.
// - Per image, warm: one tab each, given blocks of 20 images one at a time
//   after a first block that is not counted; each image timed by each
//   page's own mark (choosing to the frame that draws its answer) and from
//   outside its script, by a watcher put in before the page's own scripts:
//   from the file input's change event to the frame that shows the
//   completion message.
// - Per image, cold, as a person meets the page: a fresh tab in front, ready,
//   given one image, from the change event to the frame that shows it. That
//   first image is what a person waits for; it pays for what a tab does only
//   once (code run for the first time), which the warm blocks leave out.
//   Run six times over.
// - Where a cold tab's time goes: a CPU profile of fresh tabs each given
//   their first image, each sample put down to what it was doing.
// - Memory: what the browser holds, all its processes, once 500 images
//   chosen at once have their answers and it has settled, against what the
//   widened images need; then 2,000 images chosen at once, shown, and saved
//   as one ZIP, downloaded as where the browser has no save dialog.
// - Thirty images chosen at once, in a fresh tab with the CPU slowed four
//   times: from the change event to the frame that shows the last answer.
// - With --in-place (needs a window: run under xvfb-run, with xdotool and
//   xwd): thirty images written back into their folder by "Save into the
//   folder", from the browser's yes to the last write, beside the floor
//   page writing the same thirty backups and images through the same calls
//   of the browser, and beside the program's sh loop over a copy of the
//   same folder on the same file system; and again by the file system's own
//   times of the files written, alike for all three; five runs with
//   Chromium's Safe Browsing off, then one with it on, which checks each
//   written file before it takes its place.
//   node bench/page.mjs build-web/index.html IMAGE [--beside PAGE]... [--in-place TOOL FOLDER]
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const args = process.argv.slice(2);
const inPlace = args.includes('--in-place') ? args.splice(args.indexOf('--in-place'), 3).slice(1) : null;
const beside = [];
while (args.includes('--beside')) beside.push(path.resolve(args.splice(args.indexOf('--beside'), 2)[1]));
const [page, image] = args.map((file) => path.resolve(file));
const here = path.dirname(fileURLToPath(import.meta.url));
const floor = path.join(here, 'floor.html');
// Per page, taking turns: paint times come in steps of 4 ms, and a median
// of fewer moves by a step from run to run.
const PAINT_TABS = 31;
const SLOWER = 4;  // the CPU slowed this many times, about a mid-range phone's
const BLOCKS = 10;  // per page, taking turns
const PER_BLOCK = 20;
const COLD_RUNS = 6;
const COLD_TABS = 12;  // per page and run, taking turns
const MANY = 500;
const MOST = 2000;
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'imgwiden-bench-'));
const files = Array.from({ length: MOST }, (_, i) => {
  const file = path.join(folder, `disk${i}.d88`);
  fs.copyFileSync(image, file);
  return file;
});
// A profile of its own, with Safe Browsing on or off as a person sets it in
// Chromium's settings ("No protection" turns it off).
const launch = (safeBrowsing = true) => {
  const profile = fs.mkdtempSync(path.join(folder, 'profile-'));
  fs.mkdirSync(path.join(profile, 'Default'));
  fs.writeFileSync(path.join(profile, 'Default', 'Preferences'), JSON.stringify({ safebrowsing: { enabled: safeBrowsing } }));
  return puppeteer.launch({
    executablePath: process.env.IMGWIDEN_CHROMIUM || '/usr/bin/chromium',
    userDataDir: profile,
    headless: !inPlace,
    defaultViewport: inPlace ? null : undefined,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run',
      ...(inPlace ? ['--window-position=0,0', '--window-size=1200,900'] : [])],
  });
};
let browser = await launch();
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const MB = 1024 * 1024;
const ratio = (a, b) => (a / b).toFixed(2);

// Runs in each page before its own scripts: the time from each change of
// the file input to the frame that shows the completion message, and to
// its appearance in the page. The frame that shows a change is the one
// being drawn, where the change was made while it was (as a page that
// draws once a frame makes its changes), or else the next one; it is timed
// when the page has made its changes for it, before the browser lays it
// out and paints it: the time a frame callback is given is when the browser
// began that frame, which, for one begun while a script still ran, comes
// before the change the frame shows, by as much as that script took. It
// looks only at what each change to the page added, so that its own cost,
// which falls inside the pages' own marks too, stays next to nothing.
function watch() {
  const DONE = '35-40番トラックを追加しました。';
  let drawing = false;
  const ends = new MessageChannel();
  ends.port1.onmessage = () => { drawing = false; };
  const tick = () => {
    drawing = true;
    ends.port2.postMessage(null);
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const whenShown = (seen) => (drawing ? seen(performance.now()) : requestAnimationFrame(() => seen(performance.now())));
  window.timesSeenFromOutside = [];
  window.timesToAppear = [];
  let changed = null;
  window.addEventListener('change', () => { changed = performance.now(); }, { capture: true });
  const says = (node) => (node.nodeType === Node.TEXT_NODE ? node.data : node.textContent).includes(DONE);
  new MutationObserver((records) => {
    if (changed === null) return;
    for (const record of records) {
      const added = record.type === 'characterData' ? [record.target] : Array.from(record.addedNodes);
      if (added.some(says)) {
        const from = changed;
        changed = null;
        window.timesToAppear.push(performance.now() - from);
        whenShown((now) => window.timesSeenFromOutside.push(now - from));
        return;
      }
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

// A fresh tab in front, with the page loaded and ready.
async function open(file, { slower = 1 } = {}) {
  const tab = await browser.newPage();
  await tab.bringToFront();
  if (slower > 1) await (await tab.createCDPSession()).send('Emulation.setCPUThrottlingRate', { rate: slower });
  await tab.evaluateOnNewDocument(() => { delete window.showSaveFilePicker; });
  await tab.evaluateOnNewDocument(watch);
  await tab.goto(`file://${file}`);
  await tab.waitForSelector('body[data-ready="true"]');
  return tab;
}

// A block of images, one at a time, with the tab in front: both measures of
// each, from the `done`-th image on.
async function block(tab, from, done, count = PER_BLOCK) {
  await tab.bringToFront();
  if (await tab.evaluate(() => document.visibilityState) !== 'visible') throw new Error('the tab is not in front');
  for (let i = 0; i < count; ++i) {
    await (await tab.$('#files')).uploadFile(files[from + i]);
    await tab.waitForFunction((n) => window.timesSeenFromOutside.length === n &&
      document.querySelectorAll('#results button.save').length === n &&
      performance.getEntriesByType('measure').length === n, { polling: 'raf' }, done + i + 1);
  }
  return tab.evaluate((done) => ({
    own: performance.getEntriesByType('measure').map((entry) => entry.duration).slice(done),
    outside: window.timesSeenFromOutside.slice(done),
    toAppear: window.timesToAppear.slice(done),
  }), done);
}

// The page made simpler: its start script giving the root element its
// language and the folders' mark itself, where the page's gives them by a
// second <html> tag; built from web/start.js as the build builds it, with
// the page's policy allowing it in place of the page's own.
async function withoutSecondHtml(file) {
  const esbuild = await import('esbuild');
  const web = path.join(here, '..', 'web');
  const written = /^document\.write\(.*\);$/m;
  const source = fs.readFileSync(path.join(web, 'start.js'), 'utf8');
  if (!written.test(source)) throw new Error('web/start.js gives the root its attributes no longer by a second <html> tag');
  const contents = source.replace(written, () => 'document.documentElement.lang = language;\n' +
    "if (FOLDERS_WRITABLE) document.documentElement.dataset.folders = 'writable';");
  const start = (await esbuild.build({ stdin: { contents, resolveDir: web }, bundle: true, format: 'iife', write: false,
    minify: true, target: 'es2020', charset: 'utf8', legalComments: 'inline', logLevel: 'error' })).outputFiles[0].text.trim();
  const html = fs.readFileSync(file, 'utf8');
  const [, own] = /<script>([\s\S]*?)<\/script>/.exec(html);
  const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;
  return html.replace(hash(own), () => hash(start)).replace(`<script>${own}</script>`, () => `<script>${start}</script>`);
}

// First paint and ready, in a fresh tab with the CPU slowed.
async function paint(file) {
  const tab = await open(file, { slower: SLOWER });
  const times = await tab.evaluate(() => new Promise((resolve) => {
    new PerformanceObserver((list, observer) => {
      const painted = list.getEntriesByName('first-contentful-paint')[0];
      if (!painted) return;
      observer.disconnect();
      const ready = performance.getEntriesByName('imgwiden-ready')[0];
      resolve({ painted: painted.startTime, ready: ready ? ready.startTime : painted.startTime });
    }).observe({ type: 'paint', buffered: true });
  }));
  await tab.close();
  return times;
}

// The program's source map, which the build leaves beside the page: for
// each place in the program's text (line and column, from 0), the file of
// the tree it came from.
function sourcesOf(file) {
  const mapFile = `${file}.program.map`;
  if (!fs.existsSync(mapFile)) return () => null;
  const map = JSON.parse(fs.readFileSync(mapFile, 'utf8'));
  const DIGITS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  // Each line's segments: [column, source], in order, as base64 VLQs.
  const lines = [];
  let source = 0;
  for (const line of map.mappings.split(';')) {
    const segments = [];
    let column = 0;
    for (const segment of line.split(',').filter(Boolean)) {
      const fields = [];
      let value = 0;
      let shift = 0;
      for (const digit of segment) {
        const bits = DIGITS.indexOf(digit);
        value += (bits & 31) << shift;
        if (bits & 32) {
          shift += 5;
        } else {
          fields.push(value & 1 ? -(value >>> 1) : value >>> 1);
          value = 0;
          shift = 0;
        }
      }
      column += fields[0];
      if (fields.length > 1) source += fields[1];
      segments.push([column, source]);
    }
    lines.push(segments);
  }
  return (line, column) => {
    const segments = lines[line] || [];
    let found = null;
    for (const [at, from] of segments) {
      if (at > column) break;
      found = map.sources[from];
    }
    return found;
  };
}

// Where a cold tab's time goes, image by image: a CPU profile of fresh tabs
// given their first image, each sample put down to what it was doing. The
// page's program is one script, made from the text the build put in the
// page, with no address of its own: its source map tells its parts apart,
// the tool as Emscripten compiled it (its JavaScript, around its
// WebAssembly), the zip writer, and the page's own script.
async function whereItGoes(file) {
  const sourceAt = sourcesOf(file);
  const spent = new Map();
  for (let tabs = 0; tabs < COLD_TABS; ++tabs) {
    const tab = await open(file);
    const session = await tab.createCDPSession();
    await session.send('Profiler.enable');
    await session.send('Profiler.setSamplingInterval', { interval: 50 });
    await session.send('Profiler.start');
    await block(tab, 0, 0, 1);
    const { profile } = await session.send('Profiler.stop');
    await tab.close();
    const nodes = new Map(profile.nodes.map((node) => [node.id, node.callFrame]));
    profile.samples.forEach((id, i) => {
      const { functionName: name, url, lineNumber, columnNumber } = nodes.get(id);
      const from = !url && lineNumber >= 0 ? sourceAt(lineNumber, columnNumber) : null;
      const what = name === '(idle)' ? null
        : url.startsWith('wasm:') ? 'the tool (WebAssembly)'
          : from && from.includes('imgwiden:tool') ? "the tool's JavaScript"
            : from && from.includes('client-zip') ? 'the zip writer'
              : from ? "the page's script"
                : ['getBoundingClientRect', 'scrollBy', 'requestAnimationFrame'].includes(name) ? 'bringing a row into view'
                  : name === 'arrayBuffer' ? 'reading the file'
                    : name === '(program)' ? "the browser's own work (style, layout, paint)"
                      : name === '(garbage collector)' ? 'collecting garbage' : url ? 'the watcher' : "the page's script";
      if (what) spent.set(what, (spent.get(what) || 0) + profile.timeDeltas[i] / 1000 / COLD_TABS);
    });
  }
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

// What the browser holds in memory, all its processes: the resident memory
// of each process under it, added up.
function resident() {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch (error) {
      // gone as the processes were listed
    }
  }
  let bytes = 0;
  const add = (pid) => {
    try {
      const rss = /^VmRSS:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (rss) bytes += Number(rss[1]) * 1024;
    } catch (error) {
      // gone as it was read
    }
    for (const child of children.get(pid) || []) add(child);
  };
  add(browser.process().pid);
  return bytes;
}

// Once the browser has settled: the tab's garbage collected, then its
// memory read every half second until two readings differ by less than
// 1 MiB (the browser hands memory back to the system as it gets to it).
async function settled(tab) {
  await held(tab);
  let last = resident();
  for (let tries = 0; tries < 120; ++tries) {
    await new Promise((resolve) => setTimeout(resolve, 500));
    const now = resident();
    if (Math.abs(now - last) < MB) return now;
    last = now;
  }
  throw new Error('the browser\'s memory never settled');
}

// Thirty images written back into their folder by the page, from the
// browser's yes to the last row's answer (the page's own marks), beside
// the program's loop over a copy of the same folder; fresh copies each time.
async function writtenInPlace(tool, at, RUNS, how) {
  const { ALLOW, answer, focusPage, until } = await import(path.join(here, '..', 'tests', 'web', 'desktop.mjs'));
  const { dropFolder } = await import(path.join(here, '..', 'tests', 'web', 'drop.mjs'));
  const copy = (name) => {
    const disks = fs.mkdtempSync(path.join(at, `${name}-`));
    for (let i = 1; i <= 30; ++i) fs.copyFileSync(image, path.join(disks, `disk ${String(i).padStart(2, '0')}.d88`));
    return disks;
  };
  // The other way, the same for both: the file system's own times, from the
  // first backup written to the last image replaced.
  const onTheMedium = (folder) => {
    const times = (pattern) => fs.readdirSync(folder).filter((name) => pattern.test(name))
      .map((name) => fs.statSync(path.join(folder, name), { bigint: true }).mtimeNs);
    const [backups, images] = [times(/\.bak$/), times(/\.d88$/)];
    if (backups.length !== 30 || images.length !== 30) throw new Error(`not every image was written in ${folder}`);
    const [first, last] = [backups.reduce((a, b) => (a < b ? a : b)), images.reduce((a, b) => (a > b ? a : b))];
    return Number(last - first) / 1e6;
  };
  // Thirty images of a dropped folder written back by a page, from the
  // browser's yes to its last write (its own marks).
  const byPage = async (file, disks) => {
    const tab = await browser.newPage();
    await tab.bringToFront();
    await tab.goto(`file://${file}`);
    await tab.waitForSelector('body[data-ready="true"]');
    await dropFolder(tab, disks);
    await tab.waitForFunction(() => document.querySelectorAll('#results li[data-outcome]').length === 30, { polling: 50 });
    await focusPage(tab, 3, 3);
    await tab.click('#save-here');
    await answer(tab, ALLOW);
    await until(() => tab.evaluate(() => performance.getEntriesByName('imgwiden-written').length === 1),
      'the page has written the folder');
    const took = await tab.evaluate(() => performance.getEntriesByName('imgwiden-written')[0].startTime -
      performance.getEntriesByName('imgwiden-writing')[0].startTime);
    await tab.close();
    return took;
  };
  const times = { page: [], floor: [], loop: [], pageMedium: [], floorMedium: [], loopMedium: [] };
  for (let run = 0; run < RUNS; ++run) {
    // The page and the floor take turns at going first.
    const disks = copy('page');
    const floorDisks = copy('floor');
    for (const kind of run % 2 === 0 ? ['page', 'floor'] : ['floor', 'page']) {
      times[kind].push(await byPage(kind === 'page' ? page : floor, kind === 'page' ? disks : floorDisks));
    }
    const other = copy('loop');
    const started = process.hrtime.bigint();
    const loop = spawnSync('sh', ['-c', 'for f in *.[dD]88; do "$TOOL" "$f"; done'], {
      cwd: other, env: { ...process.env, TOOL: tool }, stdio: 'ignore',
    });
    times.loop.push(Number(process.hrtime.bigint() - started) / 1e6);
    if (loop.status !== 0) throw new Error('the loop failed');
    times.pageMedium.push(onTheMedium(disks));
    times.floorMedium.push(onTheMedium(floorDisks));
    times.loopMedium.push(onTheMedium(other));
    for (const done of [disks, floorDisks, other]) fs.rmSync(done, { recursive: true, force: true });
  }
  const [pageTime, floorTime, loopTime] = [median(times.page), median(times.floor), median(times.loop)];
  const where = `(${at}, ${spawnSync('stat', ['-f', '-c', '%T', at], { encoding: 'utf8' }).stdout.trim()})`;
  console.log(`in place      page ${pageTime.toFixed(0)} ms, floor ${floorTime.toFixed(0)} ms, ratio ` +
    `${ratio(pageTime, floorTime)} (target at most 1.3): thirty images written back into their folder ${where} ` +
    `through the same calls of the browser, from the browser's yes to the last write; ${how}; ` +
    `${RUNS === 1 ? 'one run' : `medians of ${RUNS}`}`);
  console.log(`  beside the program's sh loop ${loopTime.toFixed(0)} ms, ratio ${ratio(pageTime, loopTime)} (target at most 1.5)`);
  const [pageMedium, floorMedium, loopMedium] = [median(times.pageMedium), median(times.floorMedium), median(times.loopMedium)];
  console.log(`  on the medium: page ${pageMedium.toFixed(0)} ms, floor ${floorMedium.toFixed(0)} ms, loop ` +
    `${loopMedium.toFixed(0)} ms, ratios ${ratio(pageMedium, floorMedium)} and ${ratio(pageMedium, loopMedium)}: the file ` +
    "system's times, from the first backup written to the last image replaced");
}

// Runs in each page before its own scripts, for thirty images chosen at
// once: from the file input's change event to the frame that shows the
// last of their completion messages, timed as watch() times one.
function watchAll() {
  const DONE = '35-40番トラックを追加しました。';
  let drawing = false;
  const ends = new MessageChannel();
  ends.port1.onmessage = () => { drawing = false; };
  const tick = () => {
    drawing = true;
    ends.port2.postMessage(null);
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const whenShown = (seen) => (drawing ? seen(performance.now()) : requestAnimationFrame(() => seen(performance.now())));
  window.allSeen = [];
  let changed = null;
  let expected = 0;
  let seen = 0;
  window.addEventListener('change', (event) => {
    changed = performance.now();
    expected = event.target.files.length;
    seen = 0;
  }, { capture: true });
  const says = (node) => (node.nodeType === Node.TEXT_NODE ? node.data : node.textContent).includes(DONE);
  new MutationObserver((records) => {
    if (changed === null) return;
    for (const record of records) {
      const added = record.type === 'characterData' ? [record.target] : Array.from(record.addedNodes);
      seen += added.filter(says).length;
    }
    if (seen >= expected) {
      const from = changed;
      changed = null;
      whenShown((now) => window.allSeen.push(now - from));
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

// Thirty images chosen at once in a fresh tab with the CPU slowed, as on a
// phone, the page and the floor taking turns.
async function thirtyAtOnce(RUNS) {
  const times = { page: [], floor: [] };
  for (let run = 0; run < RUNS; ++run) {
    for (const kind of run % 2 === 0 ? ['page', 'floor'] : ['floor', 'page']) {
      const tab = await browser.newPage();
      await tab.bringToFront();
      await (await tab.createCDPSession()).send('Emulation.setCPUThrottlingRate', { rate: SLOWER });
      await tab.evaluateOnNewDocument(watchAll);
      await tab.goto(`file://${kind === 'page' ? page : floor}`);
      await tab.waitForSelector('body[data-ready="true"]');
      await (await tab.$('#files')).uploadFile(...files.slice(0, 30));
      await tab.waitForFunction(() => window.allSeen.length === 1, { polling: 100, timeout: 120000 });
      times[kind].push(await tab.evaluate(() => window.allSeen[0]));
      await tab.close();
    }
  }
  const [pageTime, floorTime] = [median(times.page), median(times.floor)];
  console.log(`thirty at once page ${pageTime.toFixed(0)} ms, floor ${floorTime.toFixed(0)} ms, ratio ` +
    `${ratio(pageTime, floorTime)} (target at most 1.2): thirty images chosen at once, change event to the frame ` +
    `that shows the last answer, the CPU slowed ${SLOWER} times; medians of ${RUNS} fresh tabs each`);
}

try {
  if (inPlace) {
    // Chromium has Safe Browsing check each file a page has written before
    // it takes its place; without its servers, as here, some checks wait
    // about 5 s. So the figure with it off, then one run with it on.
    await browser.close();
    browser = await launch(false);
    await writtenInPlace(path.resolve(inPlace[0]), path.resolve(inPlace[1]), 5, 'Safe Browsing off');
    await browser.close();
    browser = await launch(true);
    await writtenInPlace(path.resolve(inPlace[0]), path.resolve(inPlace[1]), 1,
      'Safe Browsing on, as in a new profile, with no way to its servers');
  } else {
    // The page's own text as a static page: the page as it is, its style
    // and both languages' words, with every script taken out, and the root
    // element's attributes that the page's start script gives it in this
    // browser (the language, and the folder buttons where folders can be
    // written), so that it shows the text the page shows.
    const text = path.join(folder, 'text.html');
    const shown = await open(page);
    const root = await shown.evaluate(() => ['lang', 'data-folders'].filter((name) => document.documentElement.hasAttribute(name))
      .map((name) => ` ${name}="${document.documentElement.getAttribute(name)}"`).join(''));
    await shown.close();
    fs.writeFileSync(text, fs.readFileSync(page, 'utf8').replace(/<script\b[^>]*>[\s\S]*?<\/script>/g, '')
      .replace(/<html\b[^>]*>/, `<html${root}>`).replace('<body>', '<body data-ready="true">'));
    const plain = path.join(folder, 'plain.html');
    fs.writeFileSync(plain, await withoutSecondHtml(page));
    const pages = { page, plain, text, floor, ...Object.fromEntries(beside.map((file, i) => [`beside ${i + 1}`, file])) };
    const kinds = Object.keys(pages);
    const paints = Object.fromEntries(kinds.map((kind) => [kind, []]));
    for (let tab = 0; tab < PAINT_TABS; ++tab) {
      for (const kind of tab % 2 === 0 ? kinds : [...kinds].reverse()) paints[kind].push(await paint(pages[kind]));
    }
    const painted = (kind) => median(paints[kind].map((times) => times.painted));
    const ready = (kind) => median(paints[kind].map((times) => times.ready));
    const textPaint = painted('text');
    console.log(`first paint   page ${painted('page').toFixed(0)} ms, its text as a static page ${textPaint.toFixed(0)} ms, ratio ` +
      `${ratio(painted('page'), textPaint)} (target at most 1.1); the floor ${painted('floor').toFixed(0)} ms: first contentful ` +
      `paint, the CPU slowed ${SLOWER} times`);
    console.log(`ready         page ${ready('page').toFixed(0)} ms, ${ratio(ready('page'), textPaint)} times the first paint of its ` +
      `text as a static page (target at most 1.3): the tool started, the CPU slowed ${SLOWER} times`);
    for (const kind of ['plain', ...kinds.filter((name) => name.startsWith('beside'))]) {
      const what = kind === 'plain' ? 'the page with no second <html> tag, its start script giving the root its attributes'
        : beside[Number(kind.split(' ')[1]) - 1];
      console.log(`  beside it    ${what}: first paint ${painted(kind).toFixed(0)} ms (${ratio(painted(kind), textPaint)}), ` +
        `ready ${ready(kind).toFixed(0)} ms (${ratio(ready(kind), textPaint)})`);
    }
    console.log(`  medians of ${PAINT_TABS} fresh tabs each, all in this run, taking turns; paint times come in steps of 4 ms`);

    await thirtyAtOnce(9);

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
    for (const [method, label] of [['own', "the page's own mark, choosing to the save button"],
      ['outside', 'from outside the script, change event to the frame that shows the completion message']]) {
      const [pageTime, floorTime] = [median(times.page[method]), median(times.floor[method])];
      console.log(`per image     page ${pageTime.toFixed(1)} ms, floor ${floorTime.toFixed(1)} ms, ratio ` +
        `${ratio(pageTime, floorTime)} (target at most 1.3): warm, ${label}; medians of ` +
        `${times.page[method].length}, each tab in front`);
    }

    for (let run = 1; run <= COLD_RUNS; ++run) {
      const cold = { page: [], floor: [], pageAppear: [], floorAppear: [] };
      for (let tab = 0; tab < COLD_TABS; ++tab) {
        for (const kind of tab % 2 === 0 ? ['page', 'floor'] : ['floor', 'page']) {
          const fresh = await open(kind === 'page' ? page : floor);
          const got = await block(fresh, 0, 0, 1);
          cold[kind].push(got.outside[0]);
          cold[`${kind}Appear`].push(got.toAppear[0]);
          await fresh.close();
        }
      }
      const [pageTime, floorTime] = [median(cold.page), median(cold.floor)];
      console.log(`per image     page ${pageTime.toFixed(1)} ms, floor ${floorTime.toFixed(1)} ms, ratio ` +
        `${ratio(pageTime, floorTime)} (target at most 1.3): cold run ${run} of ${COLD_RUNS}, the first image of a ` +
        `fresh tab in front, change event to the frame that shows it (to its appearance in the page: ` +
        `${median(cold.pageAppear).toFixed(1)} and ${median(cold.floorAppear).toFixed(1)} ms); medians of ${COLD_TABS}`);
    }
    for (const [kind, file] of [['page', page], ['floor', floor]]) {
      const parts = await whereItGoes(file);
      console.log(`  where it goes, cold, ${kind}: ` +
        `${parts.map(([what, ms]) => `${what} ${ms.toFixed(2)} ms`).join(', ')} (CPU profile, the first image of a fresh tab)`);
    }

    // Memory: 500 images chosen at once, their rows all answered, and the
    // browser settled; then 2,000, saved as one ZIP.
    const many = await open(page);
    const heapBefore = await held(many);
    const before = await settled(many);
    const started = Date.now();
    await (await many.$('#files')).uploadFile(...files.slice(0, MANY));
    await many.waitForFunction((n) => document.querySelectorAll('#results li[data-outcome]').length === n,
      { polling: 1000, timeout: 600000 }, MANY);
    const seconds = (Date.now() - started) / 1000;
    const heapAfter = await held(many);
    const after = await settled(many);
    const need = MANY * 179120;
    console.log(`memory        ${MANY} images chosen at once, done in ${seconds.toFixed(1)} s: the browser, all its ` +
      `processes, holds ${((after - before) / MB).toFixed(1)} MiB more once it has settled (${(before / MB).toFixed(1)} ` +
      `to ${(after / MB).toFixed(1)} MiB resident), where their widened images need ${(need / MB).toFixed(1)} MiB: ` +
      `ratio ${((after - before) / need).toFixed(2)} (target at most 1.1); the page's own heap and buffers ` +
      `${((heapAfter - heapBefore) / MB).toFixed(1)} MiB more (ratio ${((heapAfter - heapBefore) / need).toFixed(2)})`);
    await many.close();

    const most = await open(page);
    const downloads = fs.mkdtempSync(path.join(folder, 'downloads-'));
    await (await most.createCDPSession()).send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    let crashed = false;
    most.on('error', () => { crashed = true; });
    const chosenAt = Date.now();
    await (await most.$('#files')).uploadFile(...files);
    await most.waitForFunction((n) => document.querySelectorAll('#results li[data-outcome]').length === n &&
      !document.getElementById('save-all').disabled, { polling: 1000, timeout: 1200000 }, MOST);
    const allShown = (Date.now() - chosenAt) / 1000;
    const savedAt = Date.now();
    await most.click('#save-all');
    const zip = path.join(downloads, 'imgwiden-widened.zip');
    for (const deadline = Date.now() + 600000; !fs.existsSync(zip); ) {
      if (crashed || Date.now() > deadline) throw new Error(`the ZIP of ${MOST} images was never saved`);
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
    const saved = (Date.now() - savedAt) / 1000;
    const listed = spawnSync('unzip', ['-Z1', zip], { encoding: 'utf8', maxBuffer: 1 << 26 }).stdout.split('\n').filter(Boolean).length;
    const mostAfter = await settled(most);
    console.log(`${MOST} images  chosen at once, every row shown with its answer in ${allShown.toFixed(1)} s, saved as one ZIP ` +
      `(downloaded, as where the browser has no save dialog) in ${saved.toFixed(1)} s: ${listed} images, ` +
      `${(fs.statSync(zip).size / MB).toFixed(1)} MiB; the tab ${crashed ? 'failed' : 'stood'}; the browser then holds ` +
      `${((mostAfter - before) / MB).toFixed(1)} MiB more than before the 500`);
    await most.close();
  }
} finally {
  await browser.close();
  fs.rmSync(folder, { recursive: true, force: true });
}
