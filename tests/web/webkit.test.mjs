// The page in WebKit, Safari's engine, as a person uses it: Debian's
// WebKitGTK MiniBrowser, driven over W3C WebDriver by its WebKitWebDriver
// (selenium-webdriver from npm), under a virtual display. The same
// scenarios as in Firefox: images chosen and saved, exactly widened;
// refusals; the sample; both languages, as the system's locale gives them.
// WebKit saves a download in the home folder, so each browser gets a home of
// its own. Run with node --test under xvfb-run; the build passes the same
// variables as to page.test.mjs.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { Builder, By } from 'selenium-webdriver';
import {
  DONE, FOLDER, FOLDER_LEFT_OUT, FOLDER_TAKEN, SAMPLE, SCREENSHOTS, WRONG_SIZE, dropFolderInThePage, folderForThePage,
  noise, onDisk, pageUrl, sameBytes, widenedByTheTool, work,
} from './support.mjs';

// MiniBrowser lies in the WebKitGTK library folder of the machine's architecture.
function miniBrowser() {
  for (const lib of fs.readdirSync('/usr/lib', { withFileTypes: true })) {
    if (!lib.isDirectory()) continue;
    for (const version of ['webkit2gtk-4.1', 'webkit2gtk-4.0', 'webkitgtk-6.0']) {
      const binary = path.join('/usr/lib', lib.name, version, 'MiniBrowser');
      if (fs.existsSync(binary)) return binary;
    }
  }
  return null;
}

const freePort = () => new Promise((resolve) => {
  const server = net.createServer().listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

// A WebKitWebDriver and its browser in one locale, with a home of its own.
async function launch(locale) {
  const home = fs.mkdtempSync(path.join(work, 'home-'));
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    stdio: 'ignore',
    env: { ...process.env, HOME: home, LANG: locale, LC_ALL: locale, LANGUAGE: '' },
  });
  const deadline = Date.now() + 20000;
  for (;;) {
    const ready = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => resolve(socket.end() && true)).on('error', () => resolve(false));
    });
    if (ready) break;
    if (Date.now() > deadline) throw new Error('WebKitWebDriver never listened');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({
    browserName: 'MiniBrowser',
    'webkitgtk:browserOptions': { binary: miniBrowser(), args: ['--automation'] },
  }).build();
  return { driver, home, stop: async () => { await driver.quit(); driverProcess.kill(); } };
}

async function openPage({ driver }) {
  await driver.get(pageUrl);
  await driver.wait(async () => (await driver.executeScript('return document.body.dataset.ready')) === 'true', 30000);
}

// Chooses files through the real file input, shown for WebDriver to type into.
async function choose({ driver }, files) {
  const input = await driver.findElement(By.id('files'));
  await driver.executeScript('arguments[0].hidden = false', input);
  await input.sendKeys(files.join('\n'));
  await driver.executeScript('arguments[0].hidden = true', input);
}

// The rows, once every one has the tool's answer, and the page has done
// what it does in the frame after one: bring the first row of a choice into
// view, which would move a button from under a click.
async function rows({ driver }, count) {
  await driver.wait(async () => driver.executeScript(
    'const rows = document.querySelectorAll("#results li");' +
    'return rows.length === arguments[0] && Array.from(rows).every((row) => row.dataset.outcome !== undefined);',
    count), 60000, 'the rows never all had their answers');
  await driver.executeAsyncScript(
    'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  return driver.executeScript(`return Array.from(document.querySelectorAll('#results li')).map((row) => ({
    name: row.querySelector('.name').textContent,
    status: row.querySelector('.status').textContent.trim(),
    said: row.querySelector('.said').textContent,
    meaning: row.querySelector('.meaning').textContent,
    saves: Boolean(row.querySelector('button.save')),
  }))`);
}

// Presses the save button of row `index` and returns the bytes that arrive
// in the browser's home under `name`.
async function save(browser, index, name) {
  const file = path.join(browser.home, name);
  fs.rmSync(file, { force: true });
  const buttons = await browser.driver.findElements(By.css('#results li'));
  await (await buttons[index].findElement(By.css('button.save'))).click();
  const deadline = Date.now() + 60000;
  for (;;) {
    if (fs.existsSync(file) && fs.statSync(file).size === 179120) return fs.readFileSync(file);
    if (Date.now() > deadline) throw new Error(`${name} was never saved in ${browser.home}: ${fs.readdirSync(browser.home)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const browserMissing = !miniBrowser() ? 'MiniBrowser (webkit2gtk-driver)' : null;
if (browserMissing) {
  if (process.env.CI === 'true') throw new Error(`CI cannot skip: the WebKit tests need ${browserMissing}`);
  test(`skipped: the WebKit tests need ${browserMissing}`, { skip: true }, () => {});
} else {
  describe('the page in WebKit', () => {
    let english;
    let japanese;
    before(async () => {
      english = await launch('en_US.UTF-8');
      japanese = await launch('ja_JP.UTF-8');
    });
    after(async () => {
      await english?.stop();
      await japanese?.stop();
    });

    test('widens chosen images to exactly what the tool makes of them', async () => {
      await openPage(english);
      const images = [
        { name: 'ランダム disk.d88', bytes: noise(153008, 0x9e3779b9) },
        { name: 'formatted.d88', bytes: fs.readFileSync(SAMPLE) },
      ];
      await choose(english, onDisk(images));
      const shown = await rows(english, images.length);
      for (const [i, { name, bytes }] of images.entries()) {
        assert.equal(shown[i].name, name);
        assert.equal(shown[i].status, '✓ Widened');
        assert.equal(shown[i].said, DONE);
        sameBytes(await save(english, i, name), widenedByTheTool(bytes), name);
      }
    });

    test('refuses every other size with the size message and offers nothing to save; an image widened already is no failure', async () => {
      await openPage(english);
      const refused = [153007, 153009, 179120, 0].map((size, i) => ({ name: `size ${size}.d88`, bytes: noise(size, i + 1) }));
      await choose(english, onDisk(refused));
      for (const row of await rows(english, refused.length)) {
        if (row.name === 'size 179120.d88') {
          assert.deepEqual([row.status, row.said, row.meaning], ['– Already widened', '', '179120 bytes: nothing to do.']);
        } else {
          assert.equal(row.said, WRONG_SIZE, row.name);
          assert.equal(row.status, '✗ Not widened');
        }
        assert.equal(row.saves, false);
      }
    });

    test('widens the blank sample as the tool widens build/sample.d88', async () => {
      await openPage(english);
      await english.driver.findElement(By.id('sample')).click();
      const [row] = await rows(english, 1);
      assert.equal(row.name, 'sample.d88');
      assert.equal(row.said, DONE);
      sameBytes(await save(english, 0, 'sample.d88'), widenedByTheTool(fs.readFileSync(SAMPLE)), 'sample');
    });

    test('speaks the system\'s language, and the other one at the switch', async () => {
      await openPage(japanese);
      assert.equal(await japanese.driver.executeScript('return document.documentElement.lang'), 'ja');
      await choose(japanese, onDisk([{ name: 'ja.d88', bytes: noise(153008, 7) }, { name: 'short.d88', bytes: noise(10, 8) }]));
      const shown = await rows(japanese, 2);
      assert.equal(shown[0].status, '✓ 拡張しました');
      assert.equal(shown[1].status, '✗ 拡張できませんでした');
      assert.match(shown[1].meaning, /^10 バイトのファイルです。/);
      fs.writeFileSync(path.join(SCREENSHOTS, 'screenshot-webkit-ja.png'), await japanese.driver.takeScreenshot(), 'base64');
      await japanese.driver.findElement(By.id('language')).click();
      assert.equal(await japanese.driver.executeScript('return document.documentElement.lang'), 'en');
      assert.match((await rows(japanese, 2))[1].meaning, /^10 bytes: not a single-sided 35-cylinder image/);
    });

    // WebDriver drops no folder: the page gets one as WebKit's entries give it.
    test('a folder dropped gives its .d88 images in any case, and says how many files it left out', async () => {
      await openPage(english);
      await english.driver.executeScript(dropFolderInThePage, folderForThePage());
      const shown = await rows(english, FOLDER_TAKEN.length);
      assert.deepEqual(shown.map((row) => row.name), FOLDER_TAKEN);
      assert.equal(await english.driver.executeScript('return document.getElementById("left-out").textContent'),
        FOLDER_LEFT_OUT);
      sameBytes(await save(english, 1, 'disk 10.d88'), widenedByTheTool(FOLDER[1].bytes), 'from the folder');
    });
  });
}
