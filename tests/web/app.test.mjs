// The site as an app, in a real Chromium with a window on a virtual display,
// served from 127.0.0.1 as the release makes it: its service worker takes
// the page, the app installs and lists the .d88 files it opens, the page
// opens and widens with the server stopped, and a .d88 file opened with
// the app, as from a file manager, is widened and written back into its
// folder beside its backup, the folder's other images untouched. The app
// is installed and files are opened with it through the DevTools
// protocol's PWA domain, which answers only over a pipe; the browser's own
// dialog and questions are answered from the keyboard, as in the folder
// tests. Installing writes the app's launcher and icons under $HOME: the
// browser gets a home of its own. Run with node --test under xvfb-run; the
// build passes the same variables as to page.test.mjs, and IMGWIDEN_SITE,
// the folder of the site.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { ALLOW, REFUSE, answer, focusPage, pickFolder, questionGone, screenshot, until, windowArea, windowOf } from './desktop.mjs';
import { DONE, SAMPLE, SCREENSHOTS, noise, onDisk, sameBytes, widenedByTheTool, work } from './support.mjs';

const CHROMIUM = process.env.IMGWIDEN_CHROMIUM || '/usr/bin/chromium';
const SITE = process.env.IMGWIDEN_SITE;
const SOURCE = 153008;

// The site on a host of its own, which can be stopped and started again at
// the same address, as a person's network comes and goes.
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.webmanifest': 'application/manifest+json' };
let server = null;
let port = 0;
let served = SITE;  // the release whose site the host serves
async function serve() {
  server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://host').pathname);
    const file = path.join(served, name.endsWith('/') ? `${name}index.html` : name);
    if (!file.startsWith(served) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  port = server.address().port;
}
async function stop() {
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
}

// A folder of disks: name → bytes.
function folderWith(files) {
  const folder = fs.mkdtempSync(path.join(work, 'disks-'));
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), bytes);
  return folder;
}
const holds = (folder) => Object.fromEntries(fs.readdirSync(folder).sort().map((name) => [name, fs.readFileSync(path.join(folder, name))]));

// The rows as a person reads them.
const rows = (page) => page.$$eval('#results li', (items) => items.map((row) => ({
  name: row.querySelector('.name').textContent,
  status: row.querySelector('.status').textContent.trim(),
  meaning: row.querySelector('.meaning').textContent,
  buttons: Array.from(row.querySelectorAll('button:not([hidden])'), (button) => button.textContent),
})));

if (!fs.existsSync(CHROMIUM) || !SITE) {
  if (process.env.CI === 'true') throw new Error(`CI cannot skip: the app's tests need ${CHROMIUM} and IMGWIDEN_SITE`);
  test(`skipped: the app's tests need ${CHROMIUM} and IMGWIDEN_SITE`, { skip: true }, () => {});
} else {
  describe('the site as an app, in Chromium with a window', () => {
    let browser;
    let session;
    let url;
    let manifestId;
    const home = fs.mkdtempSync(path.join(work, 'home-'));
    before(async () => {
      await serve();
      url = `http://127.0.0.1:${port}/`;
      manifestId = url;  // the manifest's id, "./", as the browser resolves it
      browser = await puppeteer.launch({
        browser: 'chrome',
        executablePath: CHROMIUM,
        headless: false,
        pipe: true,
        defaultViewport: null,
        env: { ...process.env, HOME: home },
        userDataDir: path.join(home, 'profile'),
        // Without the bar that says the browser is driven, as a person sees it.
        ignoreDefaultArgs: ['--enable-automation'],
        args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
          '--disable-sync', '--no-first-run', '--accept-lang=en-US', '--window-position=0,0', '--window-size=1200,900'],
      });
      session = await browser.target().createCDPSession();
    });
    after(async () => {
      await browser?.close();
      if (server.listening) await stop();
    });

    // A tab of the browser on the site.
    async function openSite() {
      const page = await browser.newPage();
      await page.bringToFront();
      await page.goto(url);
      await page.waitForSelector('body[data-ready="true"]');
      return page;
    }

    // Files opened with the installed app, as a file manager opens them: the
    // app's window, and its page once it has the files' rows.
    async function openWithTheApp(files, count) {
      const known = new Set(browser.targets());
      await session.send('PWA.launchFilesInApp', { manifestId, files });
      const target = await browser.waitForTarget((found) => found.type() === 'page' && !known.has(found) &&
        found.url().startsWith(url));
      const page = await target.page();
      await until(() => page.evaluate((count) => {
        const all = document.querySelectorAll('#results li');
        return all.length === count && Array.from(all).every((row) => row.dataset.outcome !== undefined);
      }, count), `the app shows ${count} rows with their answers`);
      return page;
    }

    // "Save into its folder" pressed on the row, the folder dialog answered
    // where it opened or with `folder`, and the browser's questions with
    // `keys`, each list for one question.
    async function saveIntoItsFolder(page, row, folder, questions) {
      await focusPage(page, 3, 3);
      const [button] = await page.$$(`#results li:nth-child(${row + 1}) button.save-in-its-folder`);
      await button.click();
      await pickFolder(page, folder);
      for (const keys of questions) await answer(page, keys);
    }
    // How many times the page has been done writing into a folder.
    const writes = (page) => page.evaluate(() => performance.getEntriesByName('imgwiden-written').length);

    test('the worker takes the page, the app installs, and it opens .d88 files', async () => {
      const page = await openSite();
      const worker = await page.evaluate(async () => (await navigator.serviceWorker.ready).active.scriptURL);
      assert.equal(worker, `${url}sw.js`);
      assert.equal(await page.evaluate(() => document.querySelector('link[rel="manifest"]').href), `${url}manifest.webmanifest`);
      await session.send('PWA.install', { manifestId, installUrlOrBundleUrl: url });
      await session.send('PWA.changeAppUserSettings', { manifestId, displayMode: 'standalone' });
      const { fileHandlers } = await session.send('PWA.getOsAppState', { manifestId });
      assert.deepEqual(fileHandlers.map((handler) => [handler.action, handler.accepts.map((accept) => [accept.mediaType,
        [...accept.fileExtensions].sort()])]), [[url, [['application/x-d88', ['.D88', '.d88']]]]]);
      // Installed, the browser made the app a launcher of its own.
      assert.ok(fs.readdirSync(path.join(home, '.local', 'share', 'applications')).some((name) => name.endsWith('.desktop')));
      await page.close();
    });

    test('a file opened with the app: "Save into its folder", the dialog confirmed where it opened, widens that file ' +
      'beside its backup, and no other image of the folder', async () => {
      const originals = { 'disk.d88': noise(SOURCE, 0x61), 'other.d88': noise(SOURCE, 0x62), 'last year.d88.bak': noise(SOURCE, 0x63) };
      const folder = folderWith(originals);
      const page = await openWithTheApp([path.join(folder, 'disk.d88')], 1);
      assert.deepEqual(await rows(page), [{ name: 'disk.d88', status: '✓ Widened', meaning: '', buttons: ['Save', 'Save into its folder'] }]);
      // The browser asks whether the page may view the folder, then whether
      // it may save changes to it.
      await saveIntoItsFolder(page, 0, null, [ALLOW, ALLOW]);
      await until(async () => (await rows(page))[0].status === '✓ Widened in place', 'the image is written in place');
      const now = holds(folder);
      assert.deepEqual(Object.keys(now), ['disk.d88', 'disk.d88.bak', 'last year.d88.bak', 'other.d88']);
      sameBytes(now['disk.d88'], widenedByTheTool(originals['disk.d88']), 'disk.d88 widened');
      sameBytes(now['disk.d88.bak'], originals['disk.d88'], 'its backup');
      sameBytes(now['other.d88'], originals['other.d88'], 'the other image, untouched');
      sameBytes(now['last year.d88.bak'], originals['last year.d88.bak'], 'another backup, untouched');
      // Written, its original can be put back from its row.
      assert.deepEqual(await rows(page), [{ name: 'disk.d88', status: '✓ Widened in place', meaning: 'Its backup: disk.d88.bak', buttons: ['Put back'] }]);
      // The app's window as the person sees it, once the browser's question
      // has gone: the row with the count above it.
      await questionGone(page);
      await page.evaluate(() => window.scrollTo(0, document.getElementById('summary-bar').offsetTop - 60));
      await until(() => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))))),
        'the app has painted');
      const area = windowArea(await windowOf(page));
      screenshot(path.join(SCREENSHOTS, 'screenshot-chromium-app.png'), { ...area, height: Math.min(area.height, 240) });
      await page.close();
    });

    test('files opened with the app at once get a row each; a folder that does not hold the file writes nothing, ' +
      'and a cancelled question neither', async () => {
      const originals = { 'one.d88': noise(SOURCE, 0x71), 'two.D88': fs.readFileSync(SAMPLE) };
      const folder = folderWith(originals);
      const elsewhere = folderWith({ 'one.d88': noise(SOURCE, 0x72) });
      const page = await openWithTheApp([path.join(folder, 'one.d88'), path.join(folder, 'two.D88')], 2);
      assert.deepEqual((await rows(page)).map((row) => [row.name, row.status]), [['one.d88', '✓ Widened'], ['two.D88', '✓ Widened']]);
      // Another folder, with a file of the same name in it.
      await saveIntoItsFolder(page, 0, elsewhere, [ALLOW]);
      await until(async () => /^Not saved into its folder: the folder you chose does not hold one\.d88/
        .test((await rows(page))[0].meaning), 'the row says the folder does not hold the file');
      // Its own folder, and the question to save changes cancelled.
      const before = await writes(page);
      await saveIntoItsFolder(page, 0, folder, [ALLOW, REFUSE]);
      await until(async () => (await writes(page)) > before, 'the page is done with the folder');
      for (const [where, files] of [[folder, originals], [elsewhere, { 'one.d88': null }]]) {
        assert.deepEqual(Object.keys(holds(where)), Object.keys(files), `nothing written in ${where}`);
      }
      sameBytes(fs.readFileSync(path.join(folder, 'one.d88')), originals['one.d88'], 'one.d88 as it was');
      assert.deepEqual((await rows(page))[0].buttons, ['Save', 'Save into its folder'], 'offered again');
      await page.close();
    });

    test('two files opened with the app at once, both written into their folder, then one put back from its row', async () => {
      const originals = { 'one.d88': noise(SOURCE, 0x81), 'TWO.D88': noise(SOURCE, 0x82) };
      const folder = folderWith(originals);
      const page = await openWithTheApp(Object.keys(originals).map((name) => path.join(folder, name)), 2);
      // The first asks whether the page may view the folder and save changes
      // to it; the second, in the same folder, is allowed already.
      await saveIntoItsFolder(page, 0, null, [ALLOW, ALLOW]);
      await until(async () => (await rows(page))[0].status === '✓ Widened in place', 'one.d88 is written in place');
      await saveIntoItsFolder(page, 1, null, []);
      await until(async () => (await rows(page))[1].status === '✓ Widened in place', 'TWO.D88 is written in place');
      let now = holds(folder);
      assert.deepEqual(Object.keys(now), ['TWO.D88', 'TWO.D88.bak', 'one.d88', 'one.d88.bak']);
      for (const [name, bytes] of Object.entries(originals)) {
        sameBytes(now[name], widenedByTheTool(bytes), `${name} widened`);
        sameBytes(now[`${name}.bak`], bytes, `${name}'s backup`);
      }
      assert.equal(await page.$eval('#summary', (count) => count.textContent), '2 widened in place');
      // The second one put back: it alone is its original again.
      await focusPage(page, 3, 3);
      await (await page.$('#results li:nth-child(2) button.put-back-one')).click();
      await until(async () => (await rows(page))[1].status === '↩ Put back', 'TWO.D88 is put back');
      now = holds(folder);
      sameBytes(now['TWO.D88'], originals['TWO.D88'], 'TWO.D88 put back');
      sameBytes(now['TWO.D88.bak'], originals['TWO.D88'], 'its backup, kept');
      sameBytes(now['one.d88'], widenedByTheTool(originals['one.d88']), 'one.d88 still widened');
      assert.deepEqual((await rows(page)).map((row) => [row.status, row.meaning, row.buttons]), [
        ['✓ Widened in place', 'Its backup: one.d88.bak', ['Put back']],
        ['↩ Put back', 'Put back from TWO.D88.bak, which is kept.', []],
      ]);
      assert.equal(await page.$eval('#results li:nth-child(2) .said', (said) => said.textContent), '',
        'a row put back says only that it was put back, and from which backup');
      assert.equal(await page.$eval('#summary', (count) => count.textContent), '1 put back, 1 widened in place');
      await page.close();
    });

    test('a new release\'s page replaces the kept one on the next visit online, and its worker removes the older cache', async () => {
      // The next release's site: its page says so (outside its scripts, so
      // that their hashes stand), and its worker's cache is named anew, as
      // the build names it by the page's hash.
      const next = fs.mkdtempSync(path.join(work, 'next-release-'));
      fs.cpSync(SITE, next, { recursive: true });
      fs.writeFileSync(path.join(next, 'index.html'),
        fs.readFileSync(path.join(SITE, 'index.html'), 'utf8').replace('</main>', '</main><p id="next-release"></p>'));
      const worker = fs.readFileSync(path.join(SITE, 'sw.js'), 'utf8');
      const [, kept] = /"(imgwiden-[0-9a-f]{16})"/.exec(worker);
      fs.writeFileSync(path.join(next, 'sw.js'), worker.replace(kept, 'imgwiden-0123456789abcdef'));
      served = next;
      const page = await openSite();
      await until(() => page.evaluate(async () => (await caches.keys()).join() === 'imgwiden-0123456789abcdef'),
        "the new release's worker has taken over, and the older cache is gone");
      await page.reload();
      await page.waitForSelector('body[data-ready="true"]');
      assert.equal(await page.$('#next-release') !== null, true, 'the page is the new release\'s');
      await page.close();
    });

    test('with the server stopped, the site opens from its worker and widens a chosen image', async () => {
      await stop();
      const page = await openSite();
      const [file] = onDisk([{ name: 'offline.d88', bytes: noise(SOURCE, 0x81) }]);
      await (await page.$('#files')).uploadFile(file);
      await page.waitForFunction(() => document.querySelector('#results li[data-outcome]'));
      assert.deepEqual((await rows(page)).map((row) => [row.name, row.status]), [['offline.d88', '✓ Widened']]);
      assert.equal(await page.$eval('#results .said', (said) => said.textContent), DONE);
      await page.close();
    });
  });
}
