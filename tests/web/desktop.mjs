// A browser with a window on a virtual display (xvfb-run), used as a person
// uses it: clicks and keys sent by xdotool to the X server, the screen read
// back with xwd, to see what the browser itself shows over the page (its
// questions and dialogs, which no driver reaches), and screenshots of it.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import zlib from 'node:zlib';

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();

// The whole screen as xwd dumps it: its size, and the colour of a pixel.
export function screen() {
  const dump = execFileSync('xwd', ['-root', '-silent'], { maxBuffer: 1 << 28 });
  const field = (n) => dump.readUInt32BE(n * 4);
  const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine, colours] =
    [field(0), field(4), field(5), field(7), field(11), field(12), field(19)];
  if (bitsPerPixel !== 32) throw new Error(`xwd gave ${bitsPerPixel} bits a pixel, not 32`);
  const start = headerSize + colours * 12;
  const pixel = (x, y) => {
    const at = start + y * bytesPerLine + x * 4;
    // Least significant byte first: blue, green, red.
    return byteOrder === 0 ? [dump[at + 2], dump[at + 1], dump[at]] : [dump[at + 1], dump[at + 2], dump[at + 3]];
  };
  return { width, height, pixel };
}

// The screen as a PNG file.
const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  let crc = 0xffffffff;
  for (const byte of body) crc = CRC[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  const out = Buffer.alloc(body.length + 8);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE((crc ^ 0xffffffff) >>> 0, body.length + 4);
  return out;
}
// The whole screen, or the part of it `area` gives ({ x, y, width, height }).
export function screenshot(file, area = null) {
  const shown = screen();
  const { x: left, y: top, width, height } = area || { x: 0, y: 0, width: shown.width, height: shown.height };
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) rows.set(shown.pixel(left + x, top + y), y * (width * 3 + 1) + 1 + x * 3);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bits a sample
  header[9] = 2;  // red, green, blue
  fs.writeFileSync(file, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]));
}

// Waits until fn() holds; fails naming what never happened, should it not
// within a time no machine needs, with a screenshot of what the screen
// showed then beside the test's others. Where the wait is for many steps,
// `progress()` tells what the last step left (the rows' states, say), and
// the time runs from its last change: Chromium checks each file a page
// writes with Safe Browsing, which, without its service to ask, holds a
// file's close up to seconds, so that thirty images and their backups take
// most of a minute on any machine, but one never takes long.
export async function until(fn, what, progress = null) {
  const LONGEST = 60000;
  let deadline = Date.now() + LONGEST;
  let last = progress && await progress();
  while (!(await fn())) {
    const now = progress && await progress();
    if (now !== last) {
      last = now;
      deadline = Date.now() + LONGEST;
    }
    if (Date.now() > deadline) {
      const file = `${process.env.IMGWIDEN_SCREENSHOTS || '.'}/failed-${Date.now()}.png`;
      screenshot(file);
      throw new Error(`never: ${what} (the screen then: ${file})`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Where a window is on the screen.
export function windowArea(window) {
  const size = Object.fromEntries(xdotool('getwindowgeometry', '--shell', window).split('\n').map((line) => line.split('=')));
  return { x: Number(size.X), y: Number(size.Y), width: Number(size.WIDTH), height: Number(size.HEIGHT) };
}

// The browser's window, by the title a page gives it: a tab's window adds
// the browser's name; an installed app's window has the page's title alone.
export async function windowOf(page) {
  const app = await page.evaluate(() => matchMedia('(display-mode: standalone)').matches);
  const title = (await page.title()).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return xdotool('search', '--sync', '--onlyvisible', '--name', app ? `^${title}$` : `^${title} - `);
}

// Where a point of the page's window (in CSS pixels from its top left) is
// on the screen.
const onScreen = (page, x, y) => page.evaluate((x, y) => [
  Math.round(window.screenX + (window.outerWidth - window.innerWidth) / 2 + x),
  Math.round(window.screenY + window.outerHeight - window.innerHeight + y)], x, y);

// A click on the page as the X server delivers one: the browser's window
// then has the keyboard, as after a person's first click.
export async function focusPage(page, x, y) {
  const [left, top] = await onScreen(page, x, y);
  xdotool('mousemove', String(left), String(top), 'click', '1');
  await until(() => page.evaluate(() => document.hasFocus()), 'the page has the keyboard');
}

// Chromium takes a key or a click on its own question only once this long
// has passed since the question showed and since the input before it
// (views' input protection against clickjacking, its double-click interval,
// fixed at 500 ms on Linux); one that comes sooner is dropped without a
// trace. Each wait below starts from a moment seen on the screen, which is
// after the browser's own, so only the clock's conversion between the X
// server's event times and the browser's is left, which the margin covers.
const PROTECTED_MS = 500 + 100;

// Answers the question the browser asks over the page, once it is there:
// the browser darkens the page under it, and gives it the keyboard. Its
// first button is the one that refuses; `keys` press the one meant.
export async function answer(page, keys) {
  const corner = await onScreen(page, 3, 3);
  let before = null;
  await until(async () => {
    const [r, g, b] = screen().pixel(...corner);
    const dark = r + g + b < 600;
    // Darkened all the way, and the page no longer has the keyboard.
    const settled = dark && before !== null && before === `${r},${g},${b}` &&
      !(await page.evaluate(() => document.hasFocus()));
    before = `${r},${g},${b}`;
    return settled;
  }, 'the browser asks its question');
  // A key that moves the focus shows on the question before the next one is
  // sent: pressed at once, the next one can reach the button left behind.
  const [left, top] = await onScreen(page, 0, 0);
  const question = () => {
    const { width, pixel } = screen();
    const seen = [];
    for (let y = Math.max(0, top - 60); y < top + 240; y += 2) {
      for (let x = left; x < width; x += 4) seen.push(pixel(x, y).join());
    }
    return seen.join(' ');
  };
  let lastInput = Date.now();  // the question seen
  for (const [i, key] of keys.entries()) {
    const shown = i < keys.length - 1 ? question() : null;
    await untilTime(lastInput + PROTECTED_MS);
    xdotool('key', key);
    if (shown === null) break;
    let last = shown;
    await until(() => {
      const now = question();
      const moved = now !== shown && now === last;
      last = now;
      return moved;
    }, `the browser's question shows ${key}`);
    lastInput = Date.now();
  }
}

// Until the browser's question has gone from the screen: the page under it
// no longer darkened, the same in two looks, and the page with the keyboard.
export async function questionGone(page) {
  const corner = await onScreen(page, 3, 3);
  let before = null;
  await until(async () => {
    const [r, g, b] = screen().pixel(...corner);
    const gone = r + g + b >= 600 && before === `${r},${g},${b}` && (await page.evaluate(() => document.hasFocus()));
    before = `${r},${g},${b}`;
    return gone;
  }, "the browser's question has gone");
}

// The browser's own condition that is a time: until the clock reads `at`.
const untilTime = (at) => new Promise((resolve) => setTimeout(resolve, Math.max(0, at - Date.now())));

// Each key but the last shows on the screen before the next is sent, so the
// last one presses a button that is seen to have the focus.
export const ALLOW = ['Tab', 'space'];                  // "Save changes", "Allow"
export const REFUSE = ['Tab', 'shift+Tab', 'space'];    // "Cancel", "Don't Allow"

// The browser's folder dialog (GTK's), answered with `folder`: its path
// typed into the dialog's location, then its Open button pressed with the
// dialog's own key for it (alt+o), which reaches the button wherever the
// dialog has laid it out: a click aimed by the window's size as first
// mapped can land where the dialog has not yet put it. The keys reach the
// dialog in the order sent, after the path.
// With no folder, the folder the dialog opened in is taken, as a person
// who only confirms it does.
export async function pickFolder(page, folder = null) {
  const dialog = xdotool('search', '--sync', '--onlyvisible', '--name', '^Select a folder');
  xdotool('windowfocus', '--sync', dialog);
  if (folder) {
    xdotool('key', 'ctrl+l');
    xdotool('type', '--delay', '10', `${folder}/`);
  }
  xdotool('key', 'alt+o');
  await until(() => {
    try {
      xdotool('search', '--onlyvisible', '--name', '^Select a folder');
      return false;
    } catch (error) {
      return true;
    }
  }, 'the folder dialog closes');
  // The keyboard back to the browser, where it asks whether the page may
  // read the folder.
  xdotool('windowfocus', '--sync', await windowOf(page));
}

// The windows on the screen, or null where one went as they were listed.
function shownWindows() {
  try {
    return new Set(xdotool('search', '--onlyvisible', '--name', '.*').split('\n'));
  } catch (error) {
    return null;
  }
}
const SAVE_DIALOG = '^Warning: this site can see edits you make$';  // Chromium's title for a page's save dialog

// The browser's save dialog (GTK's), answered with `file`, a full path: it
// is typed into the dialog's name, which GTK completes in a list of its own
// that takes the keys while it shows; once it shows, Escape closes it (and
// only it), and the dialog's own key for Save (alt+s) presses Save.
export async function saveInDialog(page, file) {
  const dialog = xdotool('search', '--sync', '--onlyvisible', '--name', SAVE_DIALOG);
  xdotool('windowfocus', '--sync', dialog);
  let before = null;
  await until(() => (before = shownWindows()), 'the windows are listed');
  xdotool('key', 'ctrl+a');
  xdotool('type', '--delay', '10', file);
  let list = null;
  await until(() => {
    const now = shownWindows();
    list = now && [...now].find((window) => !before.has(window));
    return list;
  }, 'the save dialog lists the file typed');
  xdotool('key', 'Escape');
  await until(() => {
    const now = shownWindows();
    return now && !now.has(list);
  }, 'the save dialog\'s list closes');
  xdotool('windowfocus', '--sync', dialog);
  xdotool('key', 'alt+s');
  await until(() => {
    const now = shownWindows();
    return now && !now.has(dialog);
  }, 'the save dialog closes');
  xdotool('windowfocus', '--sync', await windowOf(page));
}
