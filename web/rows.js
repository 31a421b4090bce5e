// The rows and the count above them, in the page's language.
import { addEntry, allEntries, leftOutCount, mayPutBack, mayWriteInPlace, writingKind } from './list.js';
import { fill, texts } from './words.js';
import { WIDENED_SIZE, isBroken } from './tool.js';

// Where the browser lets a page write into a folder the person gives it
// (Chrome and Edge on a computer), a folder is opened and saved into, as
// start.js found before the page was painted.
export const FOLDERS_WRITABLE = document.documentElement.dataset.folders === 'writable';

const results = document.getElementById('results');
// The entry a row shows, for what is pressed in it.
const entryOfRow = new WeakMap();
export const entryOf = (row) => entryOfRow.get(row);
const choose = document.getElementById('choose');
const openFolderButton = document.getElementById('open-folder');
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
  document.getElementById('broken').hidden = !isBroken();
  if (isBroken()) {
    for (const word of choose.children) word.hidden = word.dataset.text !== 'chooseBroken';
    choose.disabled = true;
    openFolderButton.disabled = true;
  }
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

// What a count says, of each kind that is not none.
const COUNTED = [
  ['putBack', 'countPutBack'], ['notPutBack', 'countNotPutBack'],
  ['inPlace', 'countInPlace'], ['widened', 'countWidened'], ['already', 'countAlready'],
  ['backup', 'countBackups', 'countBackup'], ['refused', 'countRefused'],
  ['replaces', 'countReplaces', 'countReplacesOne'],
];

// The kind of row an entry is, for the count.
function kindOf(entry) {
  if (entry.undo === 'put-back') return 'putBack';
  if (entry.undo) return 'notPutBack';
  switch (entry.outcome) {
    case null:
      return 'waiting';
    case 'widened':
      return entry.saved === 'in-place' ? 'inPlace' : 'widened';
    case 'already':
    case 'backup':
      return entry.outcome;
    default:
      return 'refused';
  }
}

// Where saving into the folder would replace an older backup of the image.
const replacesBackup = (entry) => entry.backup !== null && mayWriteInPlace(entry);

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
  let inMemory = 0;
  let toWrite = 0;
  let toPutBack = 0;
  for (const entry of entries) {
    ++counts[kindOf(entry)];
    if (entry.image) ++inMemory;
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
  setHidden(saveAll, inMemory < 2);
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

// The date of a file, as the page's language writes one.
const dateOf = (time) => new Date(time).toLocaleString(document.documentElement.lang, { dateStyle: 'medium', timeStyle: 'short' });

// What a row says beside the tool's message: why an image was not widened,
// not saved into its folder or not put back; where a widened image's backup
// is, or the older one that saving into the folder replaces; or that it was
// put back. A widened row needs no more than its mark and the tool's
// message.
function meaning(entry) {
  const words = texts();
  const backup = entry.backup ? entry.backup.name : `${entry.name}.bak`;
  if (entry.undo === 'put-back') return fill(words.meanings.putBack, { backup });
  if (entry.undo) return fill(words.undoProblems[entry.undo], { backup });
  if (entry.problem) return fill(words.problems[entry.problem], { backup, name: entry.name });
  switch (entry.outcome) {
    case 'broken':
      return words.broken;
    case 'failed':
      return words.failed;
    case 'already':
      return entry.backup ? fill(words.meanings.alreadyWidenedBeside, { backup }) : words.meanings.alreadyWidened;
    case 'backup':
      return words.meanings.backup;
    case 'refused':
      if (entry.key === 'wrong-size') return fill(words.meanings.otherSize, { size: entry.size });
      return words.meanings[entry.key] || '';
    case 'widened':
      if (entry.saved === 'in-place') return fill(words.meanings.inPlace, { backup });
      if (replacesBackup(entry)) return fill(words.meanings.replaces, { backup, date: dateOf(entry.backup.lastModified) });
      return '';
    default:
      return '';
  }
}

// The mark and the word of a row's status.
function statusOf(entry) {
  if (entry.undo === 'put-back') return ['↩', 'putBack'];
  switch (entry.outcome) {
    case null:
      return ['…', ''];
    case 'widened':
      return ['✓', entry.saved === 'in-place' ? 'inPlace' : entry.saved ? 'saved' : 'widened'];
    case 'already':
    case 'backup':
      return ['–', entry.outcome];
    default:
      return ['✗', 'refused'];
  }
}

export function renderRow(entry) {
  const words = texts();
  const { parts } = entry;
  const [symbol, word] = statusOf(entry);
  setText(parts.symbol, symbol);
  setText(parts.statusText, word ? words.status[word] : '');
  const said = meaning(entry);
  setText(parts.meaning, said);
  setHidden(parts.meaning, said === '');
  const problem = entry.undo && entry.undo !== 'put-back' ? entry.undo : entry.problem;
  if (problem) entry.row.dataset.problem = problem;
  else delete entry.row.dataset.problem;
  if (parts.save) {
    // Written into its folder, or its original put back, the image is
    // where it belongs.
    setHidden(parts.save, entry.saved === 'in-place' || entry.undo === 'put-back');
    setText(parts.save, words.save);
    const label = fill(words.saveLabel, { name: entry.name });
    if (parts.save.getAttribute('aria-label') !== label) parts.save.setAttribute('aria-label', label);
  }
  if (parts.saveInItsFolder) {
    setHidden(parts.saveInItsFolder, entry.saved === 'in-place');
    setText(parts.saveInItsFolder, words.saveInItsFolder);
    const label = fill(words.saveInItsFolderLabel, { name: entry.name });
    if (parts.saveInItsFolder.getAttribute('aria-label') !== label) parts.saveInItsFolder.setAttribute('aria-label', label);
  }
}

// A row's parts, made once and copied for each row: thirty rows added at
// once are then quicker to make.
const ROW = (() => {
  const make = (tag, className, ...inside) => {
    const element = document.createElement(tag);
    if (className) element.className = className;
    element.append(...inside);
    return element;
  };
  const symbol = make('span', 'symbol');
  symbol.setAttribute('aria-hidden', 'true');
  const said = make('span', 'said');
  said.lang = 'ja';
  const meaningText = make('span', 'meaning');
  meaningText.hidden = true;
  return make('li', '', make('span', 'name'), make('span', 'status', symbol, ' ', make('span', 'status-text')),
    make('span', 'message', said, meaningText), make('span', 'action'));
})();

// A row for a file, named by its path in the folder it was taken from, or
// by its name.
export function addRow({ name, path = name, size, folder = null, backup = null, place = null, launched = null }) {
  const row = ROW.cloneNode(true);
  const [label, status, message, action] = row.children;
  const [symbol, statusText] = status.children;
  const [said, meaningText] = message.children;
  row.dataset.name = name;
  label.textContent = path;
  label.title = path;
  if (launched) row.dataset.launched = 'true';
  results.append(row);
  const entry = {
    row, name, path, size, folder, backup, place: place && { ...place }, launched: null,
    outcome: null, key: '', image: null, saved: null, problem: null, undo: null,
    parts: { symbol, statusText, said, meaning: meaningText, action, save: null, saveInItsFolder: null },
  };
  addEntry(entry);
  entryOfRow.set(row, entry);
  renderRow(entry);
  return entry;
}

// The tool's answer in the row: its message, and for a widened image the
// image and a Save button.
export function show(entry, outcome) {
  if (outcome.backup) {
    entry.outcome = 'backup';
  } else {
    const last = outcome.said[outcome.said.length - 1];
    entry.key = last ? last.key : '';
    entry.outcome = outcome.widened ? 'widened'
      : entry.key === 'wrong-size' && entry.size === WIDENED_SIZE ? 'already' : 'refused';
    // An image widened already is no failure: its row says so, without the
    // tool's refusal.
    if (entry.outcome !== 'already') {
      entry.parts.said.textContent = outcome.said.map((message) => message.text.trim()).join(' ');
    }
  }
  entry.row.dataset.outcome = entry.outcome;
  if (outcome.widened) {
    entry.image = outcome.widened;
    const save = document.createElement('button');
    save.type = 'button';
    save.className = 'save';
    entry.parts.save = save;
    entry.parts.action.append(save);
    // A file opened with the installed app can go back into its folder,
    // where the browser lets a page write into one.
    if (entry.row.dataset.launched && FOLDERS_WRITABLE) {
      const into = document.createElement('button');
      into.type = 'button';
      into.className = 'save-in-its-folder';
      entry.parts.saveInItsFolder = into;
      entry.parts.action.append(into);
    }
  }
  renderRow(entry);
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
