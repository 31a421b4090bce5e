// The rows and the count above them, in the page's language, each row
// drawn from its entry's state (list.js).
import { addEntry, allEntries, inMemory, leftOutCount, mayPutBack, mayWriteInPlace, putsBackAlone, writingKind } from './list.js';
import { showBroken } from './broken.js';
import { FOLDERS_WRITABLE } from './folders.js';
import { backupName } from './names.js';
import { fill, texts } from './words.js';
import { isBroken } from './tool.js';

const results = document.getElementById('results');
// The entry a row shows, for what is pressed in it.
const entryOfRow = new WeakMap();
export const entryOf = (row) => entryOfRow.get(row);
const summaryBar = document.getElementById('summary-bar');
const saveAll = document.getElementById('save-all');
const saveHere = document.getElementById('save-here');
const putBack = document.getElementById('put-back');
const leftOutLine = document.getElementById('left-out');

// The page's own text is in it in both languages, and its style shows the
// one of the page's language; the rows and the count are in that language.
export function render() {
  const words = texts();
  results.setAttribute('aria-label', words.results);
  if (isBroken()) showBroken();
  for (const entry of allEntries()) renderRow(entry);
  renderSummary();
}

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

// Where saving into the folder would replace an older backup of the image.
const replacesBackup = (entry) => entry.backup !== null && mayWriteInPlace(entry);
const backupOf = (entry) => (entry.backup ? entry.backup.name : backupName(entry.name));

// Each state of a row (list.js): its mark, the word of its status, what the
// count counts it as, whether the tool's message shows, and what the row
// says beside it: why an image was not widened, not saved into its folder
// or not put back; where a widened image's backup is, or the older one that
// saving into the folder replaces; or that it was put back, and from which
// backup. A widened row needs no more than its mark and the tool's message.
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
  backup: { symbol: '–', status: 'backup', counted: 'backup', tells: false, meaning: (entry, words) => words.meanings.backup },
  refused: {
    symbol: '✗', status: 'refused', counted: 'refused', tells: true,
    meaning: (entry, words) => (entry.key === 'wrong-size' ? fill(words.meanings.otherSize, { size: entry.size }) : words.meanings[entry.key] || ''),
  },
  broken: { symbol: '✗', status: 'refused', counted: 'refused', tells: true, meaning: (entry, words) => words.broken },
  failed: { symbol: '✗', status: 'refused', counted: 'refused', tells: true, meaning: (entry, words) => words.failed },
  putBack: { symbol: '↩', status: 'putBack', counted: 'putBack', tells: false, meaning: (entry, words) => fill(words.meanings.putBack, { backup: backupOf(entry) }) },
  notPutBack: {
    symbol: null, status: null, counted: 'notPutBack', tells: null, problem: true,
    meaning: (entry, words) => fill(words.undoProblems[entry.why], { backup: backupOf(entry), name: entry.name }),
  },
};
// A row not put back shows what it was, with why.
const shownAs = (entry) => {
  const state = STATES[entry.state];
  return entry.state === 'notPutBack' ? { ...STATES[entry.was], problem: true, meaning: state.meaning } : state;
};

// A widened row says nothing more, unless saving into the folder replaces
// an older backup: a warning, with its date.
function widenedMeaning(entry, words) {
  return replacesBackup(entry) ? fill(words.meanings.replaces, { backup: entry.backup.name, date: dateOf(entry.backup.lastModified) }) : '';
}

// What a count says, of each kind that is not none.
const COUNTED = [
  ['putBack', 'countPutBack'], ['notPutBack', 'countNotPutBack'],
  ['inPlace', 'countInPlace'], ['widened', 'countWidened'], ['already', 'countAlready'],
  ['backup', 'countBackups', 'countBackup'], ['refused', 'countRefused'],
  ['replaces', 'countReplaces', 'countReplacesOne'],
];

// How many were put back or not, how many were widened (in place or not),
// how many were widened already, how many backups were left alone, how
// many could not be widened, how many older backups saving into the
// folder replaces, and how many still wait: only the counts that are not
// zero. Beside it "save into the folder", for images from a folder the page
// may write into, "put the originals back" for those widened there beside
// their backups, and "save all", for two or more; all of them wait until
// every image has its answer, so that none ever acts on part of the list.
export function renderSummary() {
  const words = texts();
  const entries = allEntries();
  const leftOut = leftOutCount();
  const writing = writingKind();
  const counts = { putBack: 0, notPutBack: 0, inPlace: 0, widened: 0, already: 0, backup: 0, refused: 0, replaces: 0, waiting: 0 };
  let images = 0;
  let toWrite = 0;
  let toPutBack = 0;
  for (const entry of entries) {
    ++counts[STATES[entry.state].counted];
    if (entry.image) ++images;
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
  setText(document.getElementById('summary'),
    counts.waiting === 0 ? done : done === '' ? waiting : fill(words.withWaiting, { done, waiting }));
  setHidden(saveAll, images < 2);
  setDisabled(saveAll, counts.waiting > 0);
  setText(saveAll, counts.waiting > 0 ? words.saveAllWaiting : words.saveAll);
  setHidden(saveHere, toWrite === 0 && writing !== 'save');
  setDisabled(saveHere, counts.waiting > 0 || writing !== null);
  setText(saveHere, writing === 'save' ? words.saveHereWriting : counts.waiting > 0 ? words.saveHereWaiting : words.saveHere);
  setHidden(putBack, toPutBack === 0 && writing !== 'undo');
  setDisabled(putBack, counts.waiting > 0 || writing !== null);
  setText(putBack, writing === 'undo' ? words.putBackWriting : counts.waiting > 0 ? words.putBackWaiting : words.putBack);
  setHidden(leftOutLine, leftOut === 0);
  setText(leftOutLine, leftOut === 0 ? '' : leftOut === 1 ? words.leftOutOne : fill(words.leftOut, { n: leftOut }));
}

// A row's button, made the first time its row offers it.
function button(entry, kind) {
  if (!entry.parts[kind]) {
    const made = document.createElement('button');
    made.type = 'button';
    made.className = kind === 'save' ? 'save' : kind === 'saveInItsFolder' ? 'save-in-its-folder' : 'put-back-one';
    made.hidden = true;
    entry.parts[kind] = made;
    entry.parts.action.append(made);
  }
  return entry.parts[kind];
}
// A row's button, shown with its words and its label where `offered`.
function offer(entry, kind, offered, words) {
  if (!offered && !entry.parts[kind]) return;
  const made = button(entry, kind);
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
export function renderRow(entry) {
  const words = texts();
  const { parts, row } = entry;
  const shown = shownAs(entry);
  setText(parts.symbol, shown.symbol);
  setText(parts.statusText, shown.status ? words.status[shown.status] : '');
  setText(parts.said, shown.tells ? entry.said : '');
  const said = shown.meaning(entry, words);
  setText(parts.meaning, said);
  setHidden(parts.meaning, said === '');
  if (entry.state !== 'waiting' && !row.dataset.outcome) row.dataset.outcome = entry.state;
  setData(row, 'state', entry.state);
  setData(row, 'problem', shown.problem ? entry.why : null);
  setData(row, 'warning', replacesBackup(entry) ? 'replaces' : null);
  offer(entry, 'save', inMemory(entry) && entry.image !== null, words);
  offer(entry, 'saveInItsFolder', FOLDERS_WRITABLE && inMemory(entry) && entry.home !== null && (!entry.place || entry.place.once), words);
  offer(entry, 'putBackOne', FOLDERS_WRITABLE && putsBackAlone(entry), words);
  setData(row, 'buttons', entry.parts.saveInItsFolder || entry.parts.putBackOne ? 'two' : null);
}

// A row's parts, made once and copied for each row: thirty rows added at
// once are then quicker to make. It is drawn as a waiting row already, as
// renderRow would draw it, so that a new row needs nothing more.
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

// Rows added together go onto the page together, in one change to it,
// rather than one by one: `add` adds them.
let adding = null;
export function addRowsTogether(add) {
  adding = document.createDocumentFragment();
  try {
    return add();
  } finally {
    const rows = adding;
    adding = null;
    results.append(rows);
  }
}

// A row for a file, named by its path in the folder it was taken from, or
// by its name.
export function addRow({ name, path = name, size, file = null, folder = null, backup = null, place = null, launched = null }) {
  const row = ROW.cloneNode(true);
  const [label, status, message, action] = row.children;
  const [symbol, statusText] = status.children;
  const [said, meaningText] = message.children;
  row.dataset.name = name;
  label.textContent = path;
  label.title = path;
  if (launched) row.dataset.launched = 'true';
  (adding || results).append(row);
  const entry = addEntry({
    row, name, path, size, file, folder, backup, place, launched,
    parts: { symbol, statusText, said, meaning: meaningText, action, save: null, saveInItsFolder: null, putBackOne: null },
  });
  entryOfRow.set(row, entry);
  return entry;
}

// The height of the count's bar as the browser last laid it out, kept
// without asking it for a layout.
let barHeight = 0;
new ResizeObserver(([seen]) => {
  barHeight = seen.borderBoxSize ? seen.borderBoxSize[0].blockSize : seen.contentRect.height;
}).observe(summaryBar);

// Brings the first row of a choice to the top, just below the count, as far
// as the page lets it, so that as many of the new rows as fit are in view;
// a row chosen alone that is in view already stays where it is. It is looked
// at when the browser lays the page out anyway, for its next frame, and the
// page reads no layout of its own.
export function bringIntoView(row, alone) {
  const watcher = new IntersectionObserver(([seen]) => {
    watcher.disconnect();
    const box = seen.boundingClientRect;
    const bottom = seen.rootBounds ? seen.rootBounds.bottom : box.bottom;
    if (alone && box.top >= barHeight - 1 && box.bottom <= bottom + 1) return;
    const offset = box.top - barHeight;
    if (Math.abs(offset) > 1) window.scrollBy(0, offset);
  });
  watcher.observe(row);
}

// The rows of entries taken off the list.
export function removeRows(entries) {
  for (const entry of entries) entry.row.remove();
}

// Every row off the page.
export function clearRows() {
  results.replaceChildren();
}
