// The rows and the count above them, in the page's language: the one place
// that draws them. The list (list.js) tells this module of each change; it
// draws each row that changed, and the count, once a frame, from their
// entries' states. It keeps the rows themselves: each entry's row and its
// parts, and each row's entry.
import {
  allEntries, leftOutCount, mayPutBack, mayWriteInPlace, putsBackAlone, replacesBackup, shownState, subscribe,
  widenedHere, writingKind,
} from './list.js';
import { showBroken } from './broken.js';
import { FOLDERS_WRITABLE } from './folders.js';
import { backupName } from './names.js';
import { fill, texts } from './words.js';
import { isBroken } from './tool.js';

const results = document.getElementById('results');
const summaryBar = document.getElementById('summary-bar');
const summary = document.getElementById('summary');
const saveAll = document.getElementById('save-all');
const saveHere = document.getElementById('save-here');
const putBack = document.getElementById('put-back');
const leftOutLine = document.getElementById('left-out');

// Each entry's row and its parts, and the entry each row shows, for what is
// pressed in it.
const partsOf = new WeakMap();
const entryOfRow = new WeakMap();
export const entryOf = (row) => entryOfRow.get(row);

// Only what changed: a text or a state set anew is laid out and painted
// anew, even when it is the same.
function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}
function setHidden(element, hidden) {
  if (element.hidden !== hidden) element.hidden = hidden;
}
function setDisabled(element, disabled) {
  if (element.disabled !== disabled) element.disabled = disabled;
}
function setData(element, name, value) {
  if (value === null) {
    if (name in element.dataset) delete element.dataset[name];
  } else if (element.dataset[name] !== value) {
    element.dataset[name] = value;
  }
}

// The date of a file, as the page's language writes one.
const dateOf = (time) => new Date(time).toLocaleString(document.documentElement.lang, { dateStyle: 'medium', timeStyle: 'short' });

const backupOf = (entry) => (entry.backup ? entry.backup.name : backupName(entry.name));

// Each state of a row (list.js): its mark, the word of its status, what the
// count counts it as, whether the tool's message shows, and what the row
// says beside it: why an image was not widened, not saved into its folder
// or not put back; where a widened image's backup is, or the older one that
// saving into the folder replaces; or that it was put back, and from which
// backup. A widened row needs no more than its mark and the tool's message.
// A row marked as a problem is marked by its `why`, or by its state.
const STATES = {
  waiting: { symbol: '…', status: '', counted: 'waiting', tells: false, meaning: () => '' },
  widened: { symbol: '✓', status: 'widened', counted: 'widened', tells: true, meaning: (entry, words) => widenedMeaning(entry, words) },
  saved: { symbol: '✓', status: 'saved', counted: 'widened', tells: true, meaning: (entry, words) => widenedMeaning(entry, words) },
  notWritten: {
    symbol: '✓', status: 'widened', counted: 'widened', tells: true, problem: true,
    meaning: (entry, words) => fill(words.problems[entry.why], { backup: backupOf(entry), name: entry.name }),
  },
  inPlace: { symbol: '✓', status: 'inPlace', counted: 'inPlace', tells: true, meaning: (entry, words) => fill(words.meanings.inPlace, { backup: backupOf(entry) }) },
  already: {
    symbol: '–', status: 'already', counted: 'already', tells: false,
    meaning: (entry, words) => (entry.backup ? fill(words.meanings.alreadyWidenedBeside, { backup: entry.backup.name }) : words.meanings.alreadyWidened),
  },
  cutShort: {
    symbol: '✗', status: 'cutShort', counted: 'cutShort', tells: false, problem: 'cutShort',
    meaning: (entry, words) => fill(mayPutBack(entry) ? words.meanings.cutShort : words.meanings.cutShortElsewhere, { backup: backupOf(entry) }),
  },
  backup: { symbol: '–', status: 'backup', counted: 'backup', tells: false, meaning: (entry, words) => words.meanings.backup },
  refused: {
    symbol: '✗', status: 'refused', counted: 'refused', tells: true,
    meaning: (entry, words) => (entry.key === 'wrong-size' ? fill(words.meanings.otherSize, { size: entry.size }) : words.meanings[entry.key] || ''),
  },
  broken: { symbol: '✗', status: 'refused', counted: 'refused', tells: true, meaning: (entry, words) => words.broken },
  failed: { symbol: '✗', status: 'refused', counted: 'refused', tells: true, meaning: (entry, words) => words.failed },
  putBack: { symbol: '↩', status: 'putBack', counted: 'putBack', tells: false, meaning: (entry, words) => fill(words.meanings.putBack, { backup: backupOf(entry) }) },
  notPutBack: {
    counted: 'notPutBack', problem: true,
    meaning: (entry, words) => fill(words.putBackProblems[entry.why], { backup: backupOf(entry), name: entry.name }),
  },
};
// A row not put back shows what it was, with why.
const shownAs = (entry) => (entry.state === 'notPutBack'
  ? { ...STATES[shownState(entry)], problem: true, meaning: STATES.notPutBack.meaning } : STATES[entry.state]);

// A widened row says nothing more, unless saving into the folder replaces
// an older backup: a warning, with its date.
function widenedMeaning(entry, words) {
  return replacesBackup(entry) ? fill(words.meanings.replaces, { backup: entry.backup.name, date: dateOf(entry.backup.lastModified) }) : '';
}

// What a count says, of each kind that is not none.
const COUNTED = [
  ['putBack', 'countPutBack'], ['notPutBack', 'countNotPutBack'],
  ['inPlace', 'countInPlace'], ['widened', 'countWidened'], ['already', 'countAlready'], ['cutShort', 'countCutShort'],
  ['backup', 'countBackups', 'countBackup'], ['refused', 'countRefused'],
  ['replaces', 'countReplaces', 'countReplacesOne'],
];

// How many were put back or not, how many were widened (in place or not),
// how many were widened already or cut short as they were, how many
// backups were left alone, how many could not be widened, how many older
// backups saving into the folder replaces, and how many still wait: only
// the counts that are not zero. Beside it "save into the folder", for
// images from a folder the page may write into, "put the originals back"
// for those widened there beside their backups, and "save all", for two or
// more; all of them wait until every image has its answer, so that none
// ever acts on part of the list.
function drawCount() {
  const words = texts();
  const entries = allEntries();
  const leftOut = leftOutCount();
  const writing = writingKind();
  const counts = { putBack: 0, notPutBack: 0, inPlace: 0, widened: 0, already: 0, cutShort: 0, backup: 0, refused: 0, replaces: 0, waiting: 0 };
  let images = 0;
  let toWrite = 0;
  let toPutBack = 0;
  for (const entry of entries) {
    ++counts[STATES[entry.state].counted];
    if (widenedHere(entry)) ++images;
    if (mayWriteInPlace(entry)) ++toWrite;
    if (replacesBackup(entry)) ++counts.replaces;
    if (mayPutBack(entry)) ++toPutBack;
  }
  setHidden(summaryBar, entries.length === 0 && leftOut === 0);
  const said = [];
  for (const [kind, many, one] of COUNTED) {
    if (counts[kind] > 0) said.push(fill(counts[kind] === 1 && one ? words[one] : words[many], { n: counts[kind] }));
  }
  const done = said.join(words.countSeparator);
  const waiting = fill(words.waiting, { n: counts.waiting });
  setText(summary, counts.waiting === 0 ? done : done === '' ? waiting : fill(words.withWaiting, { done, waiting }));
  setHidden(saveAll, images < 2);
  setDisabled(saveAll, counts.waiting > 0);
  setText(saveAll, counts.waiting > 0 ? words.saveAllWaiting : words.saveAll);
  setHidden(saveHere, toWrite === 0 && writing !== 'save');
  setDisabled(saveHere, counts.waiting > 0 || writing !== null);
  setText(saveHere, writing === 'save' ? words.saveHereWriting : counts.waiting > 0 ? words.saveHereWaiting : words.saveHere);
  setHidden(putBack, toPutBack === 0 && writing !== 'putBack');
  setDisabled(putBack, counts.waiting > 0 || writing !== null);
  setText(putBack, writing === 'putBack' ? words.putBackWriting : counts.waiting > 0 ? words.putBackWaiting : words.putBack);
  setHidden(leftOutLine, leftOut === 0);
  setText(leftOutLine, leftOut === 0 ? '' : leftOut === 1 ? words.leftOutOne : fill(words.leftOut, { n: leftOut }));
}

const BUTTON_CLASSES = { save: 'save', saveInItsFolder: 'save-in-its-folder', putBackOne: 'put-back-one' };
// A row's button, shown with its words and its label where `offered`; made
// the first time its row offers it.
function offer(entry, parts, kind, offered, words) {
  if (!offered && !parts[kind]) return;
  if (!parts[kind]) {
    const made = document.createElement('button');
    made.type = 'button';
    made.className = BUTTON_CLASSES[kind];
    parts[kind] = made;
    parts.action.append(made);
  }
  const made = parts[kind];
  setHidden(made, !offered);
  setText(made, words[kind]);
  const label = fill(words[`${kind}Label`], { name: entry.name });
  if (made.getAttribute('aria-label') !== label) made.setAttribute('aria-label', label);
}

// The row drawn from its entry's state: its mark, status, the tool's
// message where it tells something, what it means, and its buttons: Save
// for an image in memory; "Save into its folder" for one with a home (a
// file opened with the app, or an original a save dialog was pointed at),
// where the browser lets a page write into a folder; "Put back" for a file
// opened with the app whose original may be put back.
function drawRow(entry, parts) {
  const words = texts();
  const { row } = parts;
  const shown = shownAs(entry);
  setText(parts.symbol, shown.symbol);
  setText(parts.statusText, shown.status ? words.status[shown.status] : '');
  setText(parts.said, shown.tells ? entry.said : '');
  // A row that says why something was not done, and whose saving into the
  // folder would replace an older backup, says both, and is marked for the
  // first.
  const problem = shown.problem ? (shown.problem === true ? entry.why : shown.problem) : null;
  const warns = replacesBackup(entry);
  const said = problem && warns ? `${shown.meaning(entry, words)} ${widenedMeaning(entry, words)}` : shown.meaning(entry, words);
  setText(parts.meaning, said);
  setHidden(parts.meaning, said === '');
  if (entry.state !== 'waiting' && !row.dataset.outcome) row.dataset.outcome = entry.state;
  setData(row, 'state', entry.state);
  setData(row, 'problem', problem);
  setData(row, 'warning', warns && !problem ? 'replaces' : null);
  offer(entry, parts, 'save', widenedHere(entry), words);
  offer(entry, parts, 'saveInItsFolder', FOLDERS_WRITABLE && widenedHere(entry) && entry.home !== null && (!entry.place || entry.place.once), words);
  offer(entry, parts, 'putBackOne', FOLDERS_WRITABLE && putsBackAlone(entry), words);
  setData(row, 'buttons', parts.saveInItsFolder || parts.putBackOne ? 'two' : null);
}

// A row's parts, made once and copied for each row: thirty rows added at
// once are then quicker to make. It is a waiting row already, as drawRow
// would draw it.
const ROW = (() => {
  const make = (tag, className, ...inside) => {
    const element = document.createElement(tag);
    if (className) element.className = className;
    element.append(...inside);
    return element;
  };
  const symbol = make('span', 'symbol', STATES.waiting.symbol);
  symbol.setAttribute('aria-hidden', 'true');
  const said = make('span', 'said');
  said.lang = 'ja';
  const meaningText = make('span', 'meaning');
  meaningText.hidden = true;
  const row = make('li', '', make('span', 'name'), make('span', 'status', symbol, ' ', make('span', 'status-text')),
    make('span', 'message', said, meaningText), make('span', 'action'));
  row.dataset.state = 'waiting';
  return row;
})();

// A row for an entry, named by its path in the folder it was taken from,
// or by its name.
function makeRow(entry) {
  const row = ROW.cloneNode(true);
  const [label, status, message, action] = row.children;
  const [symbol, statusText] = status.children;
  const [said, meaning] = message.children;
  row.dataset.name = entry.name;
  label.textContent = entry.path;
  label.title = entry.path;
  if (entry.launched) row.dataset.launched = 'true';
  const parts = { row, symbol, statusText, said, meaning, action, save: null, saveInItsFolder: null, putBackOne: null };
  partsOf.set(entry, parts);
  entryOfRow.set(row, entry);
  return parts;
}

// Brings the first row of a choice to the top, just below the count, as far
// as the page lets it, so that as many of the new rows as fit are in view;
// a row chosen alone that is in view already stays where it is. Both are
// looked at when the browser lays the page out anyway, for its next frame,
// in that one layout, and the page reads no layout of its own.
function bringIntoView(row, alone) {
  const watcher = new IntersectionObserver((seen) => {
    watcher.disconnect();
    const boxOf = (target) => seen.find((entry) => entry.target === target);
    const [rowSeen, barSeen] = [boxOf(row), boxOf(summaryBar)];
    if (!rowSeen) return;
    const box = rowSeen.boundingClientRect;
    const barHeight = barSeen ? barSeen.boundingClientRect.height : 0;
    const bottom = rowSeen.rootBounds ? rowSeen.rootBounds.bottom : box.bottom;
    if (alone && box.top >= barHeight - 1 && box.bottom <= bottom + 1) return;
    const offset = box.top - barHeight;
    if (Math.abs(offset) > 1) window.scrollBy(0, offset);
  });
  watcher.observe(summaryBar);
  watcher.observe(row);
}

// What changed since the last frame drew: the list cleared, the rows taken
// off it, the rows added to it, in order, and the entries that changed.
let cleared = false;
let removed = new Set();
let added = [];
let changed = new Set();
// The first row of the last choice, which comes into view once it has its
// answer: files taken in at once come to the top, just below the count.
let first = null;
let frame = null;
// What waits for the next frame's drawing.
let drawnNext = null;

function draw() {
  frame = null;
  if (cleared) results.replaceChildren();
  for (const entry of removed) partsOf.get(entry)?.row.remove();
  if (added.length > 0) {
    // Rows added together go onto the page together, in one change to it.
    const rows = document.createDocumentFragment();
    for (const entry of added) {
      if (removed.has(entry)) continue;
      const parts = makeRow(entry);
      rows.append(parts.row);
      changed.add(entry);
    }
    results.append(rows);
  }
  for (const entry of changed) {
    const parts = partsOf.get(entry);
    if (parts && !removed.has(entry)) drawRow(entry, parts);
  }
  drawCount();
  if (first && first.entry.state !== 'waiting' && partsOf.has(first.entry)) {
    bringIntoView(partsOf.get(first.entry).row, first.alone);
    first = null;
  }
  cleared = false;
  removed = new Set();
  added = [];
  changed = new Set();
  if (drawnNext) {
    drawnNext.resolve();
    drawnNext = null;
  }
}
const drawSoon = () => {
  frame ??= requestAnimationFrame(draw);
};

subscribe((what, about) => {
  if (what === 'cleared') {
    cleared = true;
    removed = new Set();
    added = [];
    changed = new Set();
    first = null;
  } else if (what === 'removed') {
    for (const entry of about) removed.add(entry);
  } else if (what === 'added') {
    added.push(...about);
    if (about.length > 0) first = { entry: about[0], alone: about.length === 1 };
  } else if (what === 'changed') {
    changed.add(about);
  }
  drawSoon();
});

// Resolves once the next frame has drawn what changed until then.
export function nextDraw() {
  if (!drawnNext) {
    let resolve;
    drawnNext = { done: new Promise((done) => { resolve = done; }), resolve: () => resolve() };
  }
  drawSoon();
  return drawnNext.done;
}

// Every row and the count drawn anew in the page's language, which has
// changed or has just been given; and the page's notice where the tool
// could not start.
export function drawAll() {
  results.setAttribute('aria-label', texts().results);
  if (isBroken()) showBroken();
  for (const entry of allEntries()) changed.add(entry);
  drawSoon();
}
