// The page widening a folder in place, in a real Chromium with a window on a
// virtual display, as a person does it: the folder opened through the
// browser's folder dialog or dropped on the page, "Save into the folder"
// pressed, and the browser's own questions answered from the keyboard.
// What lands on the disk is compared with what the native tool makes of the
// same images: each image widened exactly with its backup byte for byte
// beside it, or left as it was with no backup or a whole one; never a
// partial file, nor the browser's swap file (.crswap). The stick of
// tests/folder-cases.tsv, which the folder program's tests run too, is
// widened and put back on a folder of the disk, a FAT stick and an exFAT
// card. Run with node --test under xvfb-run; the build passes the same
// variables as to page.test.mjs.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { ALLOW, REFUSE, answer, focusPage, pickFolder, saveInDialog, screenshot, until } from './desktop.mjs';
import { dropFolder } from './drop.mjs';
import { SAMPLE, SCREENSHOTS, folderCases, noise, pageUrl, sameBytes, widenedByTheTool, work } from './support.mjs';

const CHROMIUM = process.env.IMGWIDEN_CHROMIUM || '/usr/bin/chromium';
const SOURCE = 153008;
const WIDENED = 179120;

// A folder of disks: name → bytes.
function folderWith(files, at = work) {
  const folder = fs.mkdtempSync(path.join(at, 'disks-'));
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), bytes);
  return folder;
}

// What the folder holds: each name, and what it is.
function holds(folder) {
  return Object.fromEntries(fs.readdirSync(folder).sort().map((name) => {
    const stat = fs.lstatSync(path.join(folder, name));
    return [name, stat.isSymbolicLink() ? 'link' : stat.isDirectory() ? 'folder' : fs.readFileSync(path.join(folder, name))];
  }));
}

// Changes a file by `change()`, and gives it back its date to the
// nanosecond, as a medium that keeps dates coarsely leaves an edit.
function keepingItsDate(file, change) {
  const date = `${file}.date`;
  execFileSync('touch', ['-r', file, date]);
  change();
  execFileSync('touch', ['-r', date, file]);
  fs.rmSync(date);
}

// Each image of `images` (name → original bytes) is as `expected` says:
// 'widened', with its backup byte for byte beside it; 'as it was', with no
// backup; 'as it was, beside its backup', whole; or 'put back', its original
// again beside the backup. The folder holds nothing else but what `others`
// names.
function widenedOrAsItWas(folder, images, expected, others = {}) {
  const now = holds(folder);
  const names = new Set([...Object.keys(images), ...Object.keys(others)]);
  for (const [name, original] of Object.entries(images)) {
    if (expected[name] === 'widened') {
      sameBytes(now[name], widenedByTheTool(original), `${name} widened`);
    } else {
      sameBytes(now[name], original, `${name} as it was`);
    }
    if (expected[name] !== 'as it was') {
      sameBytes(now[`${name}.bak`], original, `${name}.bak`);
      names.add(`${name}.bak`);
    }
  }
  assert.deepEqual(Object.keys(now).sort(), [...names].sort(), 'the folder holds what it should, and nothing more');
}

// The rows: name (its path in the folder), status, and what each says
// beside the tool's message.
const rows = (page) => page.$$eval('#results li', (items) => items.map((row) => ({
  name: row.querySelector('.name').textContent,
  status: row.querySelector('.status').textContent.trim(),
  meaning: row.querySelector('.meaning').textContent,
  saves: Boolean(row.querySelector('button.save:not([hidden])')),
})));
const summary = (page) => page.$eval('#summary', (element) => element.textContent);
// Each row's state, and why it is so: what writing into a folder has done
// so far.
const states = (page) => page.$$eval('#results li', (items) => items.map((row) => `${row.dataset.state}:${row.dataset.problem || ''}`).join());

// "Put the originals back" pressed, the browser's question answered with
// `keys` where it asks one, and the page done with the folder.
async function putTheOriginalsBack(page, keys) {
  await focusPage(page, 3, 3);
  await page.click('#put-back');
  if (keys) await answer(page, keys);
  await until(() => page.$eval('#put-back', (button) => !button.disabled), 'the page is done with the folder', () => states(page));
}

async function answered(page, count) {
  await until(() => page.evaluate((count) => {
    const all = document.querySelectorAll('#results li');
    return all.length === count && Array.from(all).every((row) => row.dataset.outcome !== undefined);
  }, count), `${count} rows have their answers`);
}

// A folder dropped on the page from the file manager.
async function drop(page, folder, count) {
  await dropFolder(page, folder);
  await answered(page, count);
}

// "Save into the folder" pressed with the keyboard in the page's hands, the
// browser's question answered with `keys`, and the page done with writing.
async function saveIntoTheFolder(page, keys, shot = null) {
  await focusPage(page, 3, 3);
  await page.click('#save-here');
  await answer(page, keys);
  if (shot) screenshot(shot);
  await until(() => page.$eval('#save-here', (button) => !button.disabled), 'the page is done with the folder', () => states(page));
}

if (!fs.existsSync(CHROMIUM)) {
  if (process.env.CI === 'true') throw new Error(`CI cannot skip: the folder tests need ${CHROMIUM}`);
  test(`skipped: the folder tests need ${CHROMIUM}`, { skip: true }, () => {});
} else {
  describe('the page writing into a folder, in Chromium with a window', () => {
    let browser;
    let page;
    before(async () => {
      browser = await puppeteer.launch({
        browser: 'chrome',
        executablePath: CHROMIUM,
        headless: false,
        defaultViewport: null,
        // As root (CI) Chromium runs only without its sandbox. The other
        // flags keep it from calling home.
        args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
          '--disable-sync', '--no-first-run', '--accept-lang=en-US', '--window-position=0,0', '--window-size=1200,900'],
      });
    });
    // Each test has the page afresh, in the browser's one window.
    afterEach(async () => page?.close());
    after(async () => browser?.close());
    // `prepare` runs before the page's own scripts.
    async function openPage(prepare = null) {
      page = await browser.newPage();
      await page.bringToFront();
      await prepare?.(page);
      await page.goto(pageUrl);
      await page.waitForSelector('body[data-ready="true"]');
      return page;
    }

    const images = (...names) => Object.fromEntries(names.map((name, i) => [name, noise(SOURCE, 0x51 + i * 7)]));

    // What can stand in the way, each in a folder of its own: what the
    // folder holds besides the images, what happens between reading and
    // writing, how the question is answered, and what each image becomes.
    const CASES = [
      {
        name: 'the browser\'s question cancelled: nothing is written, and every row keeps its Save button',
        images: images('a.d88', 'b.d88'),
        keys: REFUSE,
        expected: { 'a.d88': 'as it was', 'b.d88': 'as it was' },
        rows: [['a.d88', '✓ Widened', ''], ['b.d88', '✓ Widened', '']],
        count: '2 widened',
      },
      {
        name: 'a read-only image is left as it is, with no backup',
        images: images('read-only.d88', 'writable.d88'),
        prepare: (folder) => fs.chmodSync(path.join(folder, 'read-only.d88'), 0o444),
        expected: { 'read-only.d88': 'as it was', 'writable.d88': 'widened' },
        rows: [['read-only.d88', '✓ Widened', /^Not saved into the folder: the image is read-only/],
          ['writable.d88', '✓ Widened in place', 'Its backup: writable.d88.bak']],
        count: '1 widened in place, 1 widened',
      },
      {
        name: 'a folder at the backup\'s name is kept, and the image left as it is',
        images: images('a.d88'),
        prepare: (folder) => fs.mkdirSync(path.join(folder, 'a.d88.bak')),
        others: { 'a.d88.bak': 'folder' },
        expected: { 'a.d88': 'as it was' },
        rows: [['a.d88', '✓ Widened', /^Not saved into the folder: its backup a\.d88\.bak could not be written/]],
        count: '1 widened',
      },
      {
        name: 'a link at the backup\'s name is neither followed nor replaced, and the image left as it is',
        images: images('a.d88'),
        prepare: (folder) => {
          fs.writeFileSync(path.join(folder, '..', `${path.basename(folder)}-target`), 'not a backup');
          fs.symlinkSync(path.join('..', `${path.basename(folder)}-target`), path.join(folder, 'a.d88.bak'));
        },
        check: (folder) => assert.equal(fs.readFileSync(path.join(folder, 'a.d88.bak'), 'utf8'), 'not a backup'),
        others: { 'a.d88.bak': 'link' },
        expected: { 'a.d88': 'as it was' },
        rows: [['a.d88', '✓ Widened', /^Not saved into the folder: its backup a\.d88\.bak could not be written/]],
        count: '1 widened',
      },
      {
        name: 'an image changed on the disk while its backup is written is left as it is, beside the backup of what was read',
        images: images('racing.d88'),
        // The image rewritten as the page opens its backup for writing.
        prepare: async (folder, originals, page) => {
          const read = originals['racing.d88'];
          await page.exposeFunction('changeTheImage', () => {
            originals['racing.d88'] = noise(SOURCE, 0x77);
            fs.writeFileSync(path.join(folder, 'racing.d88'), originals['racing.d88']);
            const later = new Date(fs.statSync(path.join(folder, 'racing.d88')).mtimeMs + 1000);
            fs.utimesSync(path.join(folder, 'racing.d88'), later, later);
          });
          await page.evaluateOnNewDocument(() => {
            const open = FileSystemFileHandle.prototype.createWritable;
            FileSystemFileHandle.prototype.createWritable = async function createWritable(...args) {
              if (this.name.endsWith('.bak')) await window.changeTheImage();
              return open.apply(this, args);
            };
          });
          return { 'racing.d88.bak': read };
        },
        check: (folder, backups) => sameBytes(fs.readFileSync(path.join(folder, 'racing.d88.bak')), backups['racing.d88.bak'],
          'the backup of what was read'),
        others: { 'racing.d88.bak': 'the bytes read' },
        expected: { 'racing.d88': 'as it was' },
        rows: [['racing.d88', '✓ Widened', /^Not saved into the folder: the image changed on the disk after it was read/]],
        count: '1 widened',
      },
      {
        name: 'an image changed on the disk after it was read is left as it is',
        images: images('changed.d88', 'same.d88'),
        // Rewritten, the same size, a second later.
        between: (folder, originals) => {
          originals['changed.d88'] = noise(SOURCE, 0x99);
          fs.writeFileSync(path.join(folder, 'changed.d88'), originals['changed.d88']);
          const later = new Date(fs.statSync(path.join(folder, 'changed.d88')).mtimeMs + 1000);
          fs.utimesSync(path.join(folder, 'changed.d88'), later, later);
        },
        expected: { 'changed.d88': 'as it was', 'same.d88': 'widened' },
        rows: [['changed.d88', '✓ Widened', /^Not saved into the folder: the image changed on the disk after it was read/],
          ['same.d88', '✓ Widened in place', 'Its backup: same.d88.bak']],
        count: '1 widened in place, 1 widened',
      },
      {
        name: 'an image changed on the disk after it was read, keeping its size and its date (as a FAT stick keeps a date ' +
          'within two seconds), is left as it is',
        images: images('other.d88', 'same date.d88'),
        between: (folder, originals) => {
          const file = path.join(folder, 'same date.d88');
          originals['same date.d88'] = noise(SOURCE, 0x9a);
          keepingItsDate(file, () => fs.writeFileSync(file, originals['same date.d88']));
        },
        expected: { 'other.d88': 'widened', 'same date.d88': 'as it was' },
        rows: [['other.d88', '✓ Widened in place', 'Its backup: other.d88.bak'],
          ['same date.d88', '✓ Widened', /^Not saved into the folder: the image changed on the disk after it was read/]],
        count: '1 widened in place, 1 widened',
      },
    ];

    for (const row of CASES) {
      test(row.name, async () => {
        const originals = { ...row.images };
        const folder = folderWith(originals);
        let prepared = null;
        await openPage(async (opened) => { prepared = await row.prepare?.(folder, originals, opened); });
        await drop(page, folder, Object.keys(originals).length);
        row.between?.(folder, originals);
        await saveIntoTheFolder(page, row.keys || ALLOW);
        widenedOrAsItWas(folder, originals, row.expected, row.others);
        row.check?.(folder, prepared);
        const shown = await rows(page);
        for (const [i, [name, status, meaning]] of row.rows.entries()) {
          assert.equal(shown[i].name, name);
          assert.equal(shown[i].status, status, name);
          if (meaning instanceof RegExp) assert.match(shown[i].meaning, meaning, name);
          else assert.equal(shown[i].meaning, meaning, name);
          // An image left as it is can still be saved elsewhere.
          assert.equal(shown[i].saves, row.expected[name] !== 'widened', `${name}: its Save button`);
        }
        assert.equal(await summary(page), row.count);
        // Offered again for those left as they were, and only for them.
        assert.equal(await page.$eval('#save-here', (button) => button.hidden),
          Object.values(row.expected).every((what) => what === 'widened'));
      });
    }

    // A FAT stick of `size` through Linux's FUSE driver, for `use(folder)`,
    // the folder it is mounted at; skipped where there is none.
    async function onAStick(t, size, use) {
      if (process.getuid() !== 0 || !fs.existsSync('/dev/fuse')) {
        if (process.env.CI === 'true') throw new Error('CI cannot skip: a FAT stick needs root and /dev/fuse');
        t.skip('skipped: a FAT stick needs root and /dev/fuse');
        return;
      }
      const stick = fs.mkdtempSync(path.join(work, 'stick-'));
      const file = path.join(stick, 'stick.img');
      const mounted = path.join(stick, 'mounted');
      fs.mkdirSync(mounted);
      execFileSync('truncate', ['-s', size, file]);
      execFileSync('mkfs.fat', ['-F', '12', file], { stdio: 'ignore' });
      execFileSync('fusefat', ['-o', 'rw+', file, mounted], { stdio: 'ignore' });
      try {
        await use(mounted);
      } finally {
        execFileSync('fusermount', ['-u', mounted]);
      }
    }

    test('a stick that fills up while the images are written: each image widened with its backup, or as it was', async (t) => {
      // A 1 MB stick with four images on it: room for the first one's
      // backup and its widened image, the second one's backup, and no more.
      await onAStick(t, '1M', async (mounted) => {
        const originals = images('disk 1.d88', 'disk 2.d88', 'disk 3.d88', 'disk 4.d88');
        const folder = folderWith(originals, mounted);
        await openPage();
        await drop(page, folder, 4);
        await saveIntoTheFolder(page, ALLOW);
        const shown = await rows(page);
        widenedOrAsItWas(folder, originals, {
          'disk 1.d88': 'widened',
          'disk 2.d88': 'as it was, beside its backup',
          'disk 3.d88': 'as it was',
          'disk 4.d88': 'as it was',
        });
        assert.deepEqual(shown.map((row) => [row.status, row.meaning.replace(/:.*/, '')]), [
          ['✓ Widened in place', 'Its backup'],
          // The backup was whole when the image no longer fitted.
          ['✓ Widened', 'Not saved into the folder'],
          ['✓ Widened', 'Not saved into the folder'],
          ['✓ Widened', 'Not saved into the folder'],
        ]);
        assert.match(shown[1].meaning, /the widened image could not be written .*disk 2\.d88\.bak beside it is a copy of it/);
        for (const row of shown.slice(2)) assert.match(row.meaning, /its backup .* could not be written/);
        assert.equal(await summary(page), '1 widened in place, 3 widened');
      });
    });

    // "Save" on a row, and the browser's save dialog pointed at the file the
    // image was chosen from: Chromium empties that file as its dialog gives
    // it. Whatever is answered then, the original's bytes stay on the disk:
    // the file as it was, or a backup of it byte for byte beside the image
    // widened. On a folder of the disk, and on a FAT stick, where last
    // year's DISK03.D88.BAK is the file that the backup DISK03.D88.bak is.
    const POINTED_AT_THE_ORIGINAL = [
      // what happens after the save dialog, what the disk then holds
      ['nothing more', 'as it was'],
      ['"Save into its folder", its question cancelled', 'as it was'],
      ['"Save into its folder", its question answered yes', 'widened'],
    ];
    for (const [where, name, lastYear] of [['a folder of the disk', 'disk.d88', null], ['a FAT stick', 'DISK03.D88', 'DISK03.D88.BAK']]) {
      test(`the save dialog pointed at the original, on ${where}: its bytes stay, whatever is answered`, async (t) => {
        const medium = where === 'a FAT stick' ? (use) => onAStick(t, '2M', use) : (use) => use(work);
        await medium(async (at) => {
          for (const [i, [then, becomes]] of POINTED_AT_THE_ORIGINAL.entries()) {
            const original = noise(SOURCE, 0x600 + i);
            const before = { [name]: original, ...(lastYear && { [lastYear]: noise(SOURCE, 0x6a0 + i) }) };
            const folder = folderWith(before, at);
            await openPage();
            await (await page.$('#files')).uploadFile(path.join(folder, name));
            await answered(page, 1);
            await focusPage(page, 3, 3);
            await page.click('#results button.save');
            await saveInDialog(page, path.join(folder, name));
            await until(() => page.$eval('#results li', (row) => row.dataset.state === 'notWritten'), 'the row says why it was not saved');
            assert.deepEqual(holds(folder), before, `${then}: nothing saved over the original, nothing written beside it`);
            const [row] = await rows(page);
            assert.equal(row.status, '✓ Widened', then);
            assert.match(row.meaning, new RegExp(`^Not saved over ${name.replace('.', '\\.')}: that is the original, .* ` +
              `“Save into its folder” writes its backup ${name.replace('.', '\\.')}\\.bak first, then the widened image\\.$`), then);
            assert.deepEqual(await page.$$eval('#results li button:not([hidden])', (buttons) => buttons.map((button) => button.textContent)),
              ['Save', 'Save into its folder'], then);
            if (then !== 'nothing more') {
              // The folder dialog opens where the original is, and is only
              // confirmed; the browser asks whether the page may view it,
              // then whether it may save changes there.
              const written = await page.evaluate(() => performance.getEntriesByName('imgwiden-written').length);
              await focusPage(page, 3, 3);
              await page.click('#results button.save-in-its-folder');
              await pickFolder(page);
              await answer(page, ALLOW);
              await answer(page, becomes === 'widened' ? ALLOW : REFUSE);
              await until(() => page.evaluate((written) => performance.getEntriesByName('imgwiden-written').length > written, written),
                'the page is done with the folder');
            }
            const now = holds(folder);
            if (becomes === 'widened') {
              // On the stick, the backup is last year's file, refreshed, in
              // the case of the name it was written under.
              const backup = `${name}.bak`;
              assert.deepEqual(Object.keys(now), [name, backup].sort(), then);
              sameBytes(now[name], widenedByTheTool(original), `${then}: the image widened`);
              sameBytes(now[backup], original, `${then}: its backup, the original`);
              assert.equal((await rows(page))[0].status, '✓ Widened in place', then);
            } else {
              assert.deepEqual(now, before, `${then}: the original as it was`);
            }
            await page.close();
            page = null;
          }
        });
      });
    }

    test('thirty disks opened through the folder dialog, written, then opened again: all already widened', async () => {
      // An owner's folder: twenty-eight images, one widened already, one
      // double-sided, and an older backup of the first, which is refreshed.
      const originals = {};
      const all = {};
      for (let i = 1; i <= 30; ++i) {
        const name = `disk ${String(i).padStart(2, '0')}.d88`;
        all[name] = i === 7 ? noise(WIDENED, i) : i === 18 ? noise(348848, i) : i % 3 ? noise(SOURCE, i) : fs.readFileSync(SAMPLE);
        if (all[name].length === SOURCE) originals[name] = all[name];
      }
      const folder = folderWith({ ...all, 'disk 01.d88.bak': noise(SOURCE, 0x0b) });
      for (const name of Object.keys(all)) fs.chmodSync(path.join(folder, name), 0o644);
      await openPage();
      await focusPage(page, 3, 3);
      await page.click('#open-folder');
      await pickFolder(page, folder);
      // The browser asks first whether the page may read the folder.
      await answer(page, ALLOW);
      await answered(page, 30);
      // Saving would replace the older backup of the first: its row says so,
      // with its date, and so does the count.
      assert.match((await rows(page))[0].meaning, /^Saving into the folder replaces its older backup disk 01\.d88\.bak of /);
      assert.equal(await summary(page), '28 widened, 1 already widened, 1 not widened, saving replaces 1 older backup');
      await saveIntoTheFolder(page, ALLOW, path.join(SCREENSHOTS, 'screenshot-chromium-save-changes.png'));
      const expected = Object.fromEntries(Object.keys(originals).map((name) => [name, 'widened']));
      widenedOrAsItWas(folder, originals, expected, { 'disk 07.d88': 'already', 'disk 18.d88': 'refused' });
      sameBytes(fs.readFileSync(path.join(folder, 'disk 07.d88')), all['disk 07.d88'], 'the image widened already');
      sameBytes(fs.readFileSync(path.join(folder, 'disk 18.d88')), all['disk 18.d88'], 'the double-sided image');
      // What the browser does with permissions: a new backup is the
      // user's alone; a replaced image keeps its own.
      assert.equal(fs.statSync(path.join(folder, 'disk 02.d88')).mode & 0o777, 0o644);
      assert.equal(fs.statSync(path.join(folder, 'disk 02.d88.bak')).mode & 0o777, 0o600);
      assert.equal(await summary(page), '28 widened in place, 1 already widened, 1 not widened');
      assert.equal(await page.$eval('#save-here', (button) => button.hidden), true, '"Save into the folder" offered again');
      const shown = await rows(page);
      assert.deepEqual(shown[0], { name: 'disk 01.d88', status: '✓ Widened in place', meaning: 'Its backup: disk 01.d88.bak', saves: false });
      // The count and the first rows, as the person reads them.
      await page.evaluate(() => window.scrollTo(0, document.getElementById('summary-bar').offsetTop - 120));
      screenshot(path.join(SCREENSHOTS, 'screenshot-chromium-in-place.png'));
      await page.screenshot({ path: path.join(SCREENSHOTS, 'screenshot-chromium-in-place-page.png') });

      // Opened again, the folder has nothing left to do, and each image's
      // backup is on its row, not counted among the files left out.
      await page.click('#clear');
      await focusPage(page, 3, 3);
      await page.click('#open-folder');
      // The page may read it already: the browser does not ask again.
      await pickFolder(page, folder);
      await answered(page, 30);
      assert.equal(await summary(page), '29 already widened, 1 not widened');
      assert.equal(await page.$eval('#left-out', (line) => line.hidden), true);
      assert.equal((await rows(page))[1].meaning, '179120 bytes: nothing to do. Its backup: disk 02.d88.bak');

      // Put back: each image widened from its backup is its original again,
      // beside the backup, which stays; the one widened already and the
      // double-sided one have no backup, and are left alone, and say so.
      // The page may write there already: the browser does not ask again.
      await putTheOriginalsBack(page, null);
      widenedOrAsItWas(folder, originals, Object.fromEntries(Object.keys(originals).map((name) => [name, 'put back'])),
        { 'disk 07.d88': 'already', 'disk 18.d88': 'refused' });
      sameBytes(fs.readFileSync(path.join(folder, 'disk 07.d88')), all['disk 07.d88'], 'the image without a backup');
      assert.equal(await summary(page), '28 put back, 2 not put back');
      assert.deepEqual((await rows(page))[0], { name: 'disk 01.d88', status: '↩ Put back', meaning: 'Put back from disk 01.d88.bak, which is kept.', saves: false });
      assert.equal(await page.$eval('#put-back', (button) => button.hidden), true, '"Put the originals back" offered again');
    });

    // An exFAT card of `size` through its FUSE driver, on a loop device, for
    // `use(folder)`; skipped where there is none.
    async function onAnExfatCard(t, size, use) {
      if (process.getuid() !== 0 || !fs.existsSync('/dev/fuse') || !fs.existsSync('/dev/loop-control')) {
        if (process.env.CI === 'true') throw new Error('CI cannot skip: an exFAT card needs root, /dev/fuse and a loop device');
        t.skip('skipped: an exFAT card needs root, /dev/fuse and a loop device');
        return;
      }
      const card = fs.mkdtempSync(path.join(work, 'card-'));
      const file = path.join(card, 'card.img');
      const mounted = path.join(card, 'mounted');
      fs.mkdirSync(mounted);
      execFileSync('truncate', ['-s', size, file]);
      execFileSync('mkfs.exfat', [file], { stdio: 'ignore' });
      const device = execFileSync('losetup', ['-f', '--show', file], { encoding: 'utf8' }).trim();
      try {
        execFileSync('mount.exfat-fuse', [device, mounted], { stdio: 'ignore' });
        try {
          await use(mounted);
        } finally {
          execFileSync('fusermount', ['-u', mounted]);
        }
      } finally {
        execFileSync('losetup', ['-d', device]);
      }
    }

    // Every file under a folder, by its path in it as `key` gives it, and
    // its bytes.
    function contents(folder, key) {
      return new Map(fs.readdirSync(folder, { recursive: true })
        .filter((name) => fs.lstatSync(path.join(folder, name)).isFile())
        .map((name) => [key(name.split(path.sep).join('/')), fs.readFileSync(path.join(folder, name))]));
    }
    function holdsExactly(folder, key, expected, what) {
      const now = contents(folder, key);
      assert.deepEqual([...now.keys()].sort(), [...expected.keys()].sort(), `${what}: the folder holds what it should, and nothing more`);
      for (const [where, bytes] of expected) sameBytes(now.get(where), bytes, `${what}: ${where}`);
    }
    // Each image's row, by its path: its state, why, status and what it
    // says, as folderCases() gives them for `phase`.
    async function rowsAre(cases, phase, what) {
      const shown = await page.$$eval('#results li', (items) => items.map((row) => ({
        path: row.querySelector('.name').textContent,
        state: row.dataset.state,
        why: row.dataset.problem || null,
        status: row.querySelector('.status-text').textContent,
        meaning: row.querySelector('.meaning').textContent,
      })));
      assert.deepEqual(shown.map((row) => row.path).sort(), cases.images.map((image) => image.path).sort(),
        `${what}: a row for each image, and for nothing else`);
      for (const image of cases.images) {
        const row = shown.find((one) => one.path === image.path);
        const expected = image[phase];
        const name = `${what}: ${image.path}`;
        assert.deepEqual([row.state, row.why, row.status], [expected.state, expected.why, expected.status], name);
        if (expected.meaning instanceof RegExp) assert.match(row.meaning, expected.meaning, name);
        else assert.equal(row.meaning, expected.meaning, name);
      }
      assert.equal(await summary(page), cases.count[phase], `${what}: the count`);
    }
    function madeOn(at, files) {
      const folder = fs.mkdtempSync(path.join(at, 'stick-'));
      for (const { path: where, bytes } of files) {
        fs.mkdirSync(path.dirname(path.join(folder, where)), { recursive: true });
        fs.writeFileSync(path.join(folder, where), bytes);
      }
      return folder;
    }

    // The stick of tests/folder-cases.tsv, which the folder program's tests
    // run as well, so that both doors keep one rule: on a folder of the
    // disk, whose names have case; on a FAT stick, whose names have none,
    // through fusefat, which takes no name beyond ASCII, so that there the
    // rows with other names are left out; and on an exFAT card, whose names
    // have no case either, with every row.
    const ascii = (where) => /^[\x20-\x7e]*$/.test(where);
    const MEDIA = [
      ['a folder of the disk', { cased: true }, (t, use) => use(work)],
      ['a FAT stick', { cased: false, only: ascii }, (t, use) => onAStick(t, '16M', async (mounted) => {
        assert.throws(() => fs.writeFileSync(path.join(mounted, '文書.d88'), ''), undefined,
          'fusefat now names a file beyond ASCII: the FAT stick can take every row');
        await use(mounted);
      })],
      ['an exFAT card', { cased: false }, (t, use) => onAnExfatCard(t, '32M', use)],
    ];
    for (const [where, medium, on] of MEDIA) {
      test(`a stick used for a year (tests/folder-cases.tsv), on ${where}: each row says what saving into the folder does, ` +
        'and names each older backup it replaces; refused, nothing changes; allowed, it does that', async (t) => {
        await on(t, async (at) => {
          const cases = folderCases(medium);
          const folder = madeOn(at, cases.files);
          await openPage();
          await drop(page, folder, cases.images.length);
          await rowsAre(cases, 'listed', 'taken in');
          assert.equal(await page.$eval('#left-out', (line) => line.textContent), '1 file in the folders was left out: only .d88 images are taken.');
          await saveIntoTheFolder(page, REFUSE);
          holdsExactly(folder, cases.key, cases.holds.made, 'the question refused');
          await rowsAre(cases, 'listed', 'the question refused');
          await saveIntoTheFolder(page, ALLOW);
          holdsExactly(folder, cases.key, cases.holds.saved, 'saved into the folder');
          await rowsAre(cases, 'saved', 'saved into the folder');
        });
      });

      test(`a stick used for a year (tests/folder-cases.tsv), on ${where}: putting the originals back restores only an image ` +
        'that holds nothing its backup does not, and says why of every other; refused, nothing changes', async (t) => {
        await on(t, async (at) => {
          const cases = folderCases(medium);
          const folder = madeOn(at, cases.files);
          await openPage();
          await drop(page, folder, cases.images.length);
          await putTheOriginalsBack(page, REFUSE);
          holdsExactly(folder, cases.key, cases.holds.made, 'the question refused');
          await rowsAre(cases, 'listed', 'the question refused');
          await putTheOriginalsBack(page, ALLOW);
          holdsExactly(folder, cases.key, cases.holds.putBack, 'put back');
          await rowsAre(cases, 'putBack', 'put back');
          if (where === 'a folder of the disk') screenshot(path.join(SCREENSHOTS, 'screenshot-chromium-put-back.png'));
        });
      });
    }

    test('a row\'s Save, its image changed on the disk since it was read, keeping its size and its date: nothing is saved, ' +
      'and the row says why', async () => {
      const originals = images('same date.d88');
      const folder = folderWith(originals);
      await openPage();
      await drop(page, folder, 1);
      const file = path.join(folder, 'same date.d88');
      const edited = noise(SOURCE, 0x9b);
      keepingItsDate(file, () => fs.writeFileSync(file, edited));
      await focusPage(page, 3, 3);
      await page.click('#results button.save');
      await until(() => page.$eval('#results li', (row) => row.dataset.state === 'notWritten'), 'the row says why it was not saved');
      assert.equal((await rows(page))[0].meaning, 'Not saved: same date.d88 changed on the disk after it was read, and the page ' +
        'widens a disk only as it read it, so nothing was saved. Choose it again.');
      assert.deepEqual(holds(folder), { 'same date.d88': edited });
    });

    test('put the originals back: an image written to while it is compared is left as it is, with what was written', async () => {
      const original = noise(SOURCE, 0x3a1);
      const folder = folderWith({ 'busy.d88': widenedByTheTool(original), 'busy.d88.bak': original });
      const written = Buffer.from(widenedByTheTool(original));
      written[SOURCE + 0x200] ^= 0x5a;
      // The emulator writes to the image as the page opens it for writing.
      await openPage(async (opened) => {
        await opened.exposeFunction('writeTheImage', () => {
          fs.writeFileSync(path.join(folder, 'busy.d88'), written);
          const later = new Date(fs.statSync(path.join(folder, 'busy.d88')).mtimeMs + 1000);
          fs.utimesSync(path.join(folder, 'busy.d88'), later, later);
        });
        await opened.evaluateOnNewDocument(() => {
          const open = FileSystemFileHandle.prototype.createWritable;
          FileSystemFileHandle.prototype.createWritable = async function createWritable(...args) {
            if (this.name === 'busy.d88') await window.writeTheImage();
            return open.apply(this, args);
          };
        });
      });
      await drop(page, folder, 1);
      await putTheOriginalsBack(page, ALLOW);
      sameBytes(fs.readFileSync(path.join(folder, 'busy.d88')), written, 'the image as the emulator wrote it');
      sameBytes(fs.readFileSync(path.join(folder, 'busy.d88.bak')), original, 'its backup');
      const [row] = await rows(page);
      assert.match(row.meaning, /^Not put back: the image changed on the disk while it was compared/);
      assert.equal(await summary(page), '1 not put back');
    });

    test('a folder dropped again, or opened, replaces its rows: one row for each file, and the counts true', async () => {
      const originals = images('one.d88', 'two.d88');
      const folder = folderWith({ ...originals, 'notes.txt': Buffer.from('notes') });
      const other = folderWith(images('three.d88'));
      await openPage();
      await drop(page, folder, 2);
      await drop(page, other, 3);
      await dropFolder(page, folder);
      await until(async () => (await rows(page)).map((row) => row.name).join() === 'three.d88,one.d88,two.d88' &&
        (await page.$$eval('#results li', (items) => items.every((row) => row.dataset.outcome !== undefined))),
      'the folder\'s rows replaced, after the other folder\'s');
      assert.equal(await summary(page), '3 widened');
      assert.equal(await page.$eval('#left-out', (line) => line.textContent),
        '1 file in the folders was left out: only .d88 images are taken.');
      // Changed on the disk, then taken again: the new rows say what the
      // folder holds now.
      fs.writeFileSync(path.join(folder, 'one.d88.bak'), originals['one.d88']);
      fs.writeFileSync(path.join(folder, 'one.d88'), widenedByTheTool(originals['one.d88']));
      await dropFolder(page, folder);
      await until(async () => (await summary(page)) === '2 widened, 1 already widened', 'the rows of the folder as it is now');
      assert.deepEqual((await rows(page)).map((row) => row.name), ['three.d88', 'one.d88', 'two.d88']);
    });

    test('a folder dropped at once, before the page\'s program has run, with the CPU slowed four times', async () => {
      const originals = images('early 1.d88', 'early 2.d88', 'early 3.d88');
      const folder = folderWith(originals);
      page = await browser.newPage();
      await page.bringToFront();
      const session = await page.createCDPSession();
      await session.send('Emulation.setCPUThrottlingRate', { rate: 4 });
      // The program is held back until the folder has been dropped, so that
      // the drop surely comes first, as on a slow machine.
      await page.evaluateOnNewDocument(() => {
        const append = Element.prototype.append;
        let held = null;
        window.releaseProgram = () => held?.();
        Element.prototype.append = function appendLater(...nodes) {
          if (this === document.body && nodes.some((node) => node.tagName === 'SCRIPT') && !window.dropped) {
            held = () => append.apply(this, nodes);
            return undefined;
          }
          return append.apply(this, nodes);
        };
        document.addEventListener('drop', () => { window.dropped = true; });
      });
      await page.goto(pageUrl, { waitUntil: 'domcontentloaded' });
      assert.equal(await page.evaluate(() => document.body.dataset.ready), undefined, 'the program has not run');
      await dropFolder(page, folder);
      await page.evaluate(() => window.releaseProgram());
      await answered(page, 3);
      assert.equal(await summary(page), '3 widened');
      assert.equal(new URL(page.url()).pathname, new URL(pageUrl).pathname, 'the page stays');
    });
  });
}
