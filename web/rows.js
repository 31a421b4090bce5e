// The rows and the count above them, in the page's language. Its words are
// in web/words.json, which the build puts in the page.

const TEXTS = JSON.parse(document.getElementById('words').textContent);
// A word with {name} in it, filled in.
const fill = (text, values) => text.replace(/\{(\w+)\}/g, (slot, name) => values[name]);

// The page's language, as the browser's first language picked it before the
// page was painted (start.js), and as the switch changes it.
let language = document.documentElement.lang;
// Where the browser lets a page write into a folder the person gives it
// (Chrome and Edge on a computer), a folder is opened and saved into, as
// start.js found before the page was painted.
const FOLDERS_WRITABLE = document.documentElement.dataset.folders === 'writable';

const results = document.getElementById('results');
const choose = document.getElementById('choose');
const openFolderButton = document.getElementById('open-folder');
const summaryBar = document.getElementById('summary-bar');
const saveAll = document.getElementById('save-all');
const saveHere = document.getElementById('save-here');
const leftOutLine = document.getElementById('left-out');

// The page's own text is in it in both languages, and its style shows the
// one of the page's language; the rows and the count are in that language.
function render() {
  const texts = TEXTS[language];
  document.documentElement.lang = language;
  results.setAttribute('aria-label', texts.results);
  document.getElementById('broken').hidden = !broken;
  if (broken) {
    for (const word of choose.children) word.hidden = word.dataset.text !== 'chooseBroken';
    choose.disabled = true;
    openFolderButton.disabled = true;
  }
  for (const entry of entries) renderRow(entry);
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
  ['inPlace', 'countInPlace'], ['widened', 'countWidened'], ['already', 'countAlready'],
  ['backup', 'countBackups', 'countBackup'], ['refused', 'countRefused'],
];

// The kind of row an entry is, for the count.
function kindOf(entry) {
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

// How many were widened (in place or not), how many were widened already,
// how many backups were left alone, how many could not be widened and how
// many still wait: only the counts that are not zero. Beside it "save into
// the folder", for images from a folder the page may write into, and "save
// all", for two or more; both wait until every image has its answer, so
// that neither ever saves part of the list.
function renderSummary() {
  const texts = TEXTS[language];
  const counts = { inPlace: 0, widened: 0, already: 0, backup: 0, refused: 0, waiting: 0 };
  let inMemory = 0;
  let toWrite = 0;
  for (const entry of entries) {
    ++counts[kindOf(entry)];
    if (entry.image) ++inMemory;
    if (mayWriteInPlace(entry)) ++toWrite;
  }
  setHidden(summaryBar, entries.length === 0 && leftOut === 0);
  const said = [];
  for (const [kind, many, one] of COUNTED) {
    if (counts[kind] > 0) said.push(fill(counts[kind] === 1 && one ? texts[one] : texts[many], { n: counts[kind] }));
  }
  const done = said.join(texts.countSeparator);
  const waiting = fill(texts.waiting, { n: counts.waiting });
  setText(document.getElementById('summary'),
    counts.waiting === 0 ? done : done === '' ? waiting : fill(texts.withWaiting, { done, waiting }));
  setHidden(saveAll, inMemory < 2);
  setDisabled(saveAll, counts.waiting > 0);
  setText(saveAll, counts.waiting > 0 ? texts.saveAllWaiting : texts.saveAll);
  setHidden(saveHere, toWrite === 0 && !writing);
  setDisabled(saveHere, counts.waiting > 0 || writing);
  setText(saveHere, writing ? texts.saveHereWriting : counts.waiting > 0 ? texts.saveHereWaiting : texts.saveHere);
  setHidden(leftOutLine, leftOut === 0);
  setText(leftOutLine, leftOut === 0 ? '' : leftOut === 1 ? texts.leftOutOne : fill(texts.leftOut, { n: leftOut }));
}

// What a row says beside the tool's message: why an image was not widened,
// or not saved into its folder, and where a widened image's backup is. A
// widened row needs no more than its mark and the tool's message.
function meaning(entry) {
  const texts = TEXTS[language];
  const backup = `${entry.name}.bak`;
  if (entry.problem) return fill(texts.problems[entry.problem], { backup });
  switch (entry.outcome) {
    case 'broken':
      return texts.broken;
    case 'failed':
      return texts.failed;
    case 'already':
      return texts.meanings.alreadyWidened;
    case 'backup':
      return texts.meanings.backup;
    case 'refused':
      if (entry.key === 'wrong-size') return fill(texts.meanings.otherSize, { size: entry.size });
      return texts.meanings[entry.key] || '';
    case 'widened':
      return entry.saved === 'in-place' ? fill(texts.meanings.inPlace, { backup }) : '';
    default:
      return '';
  }
}

// The mark and the word of a row's status.
function statusOf(entry) {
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

function renderRow(entry) {
  const texts = TEXTS[language];
  const { parts } = entry;
  const [symbol, word] = statusOf(entry);
  setText(parts.symbol, symbol);
  setText(parts.statusText, word ? texts.status[word] : '');
  const said = meaning(entry);
  setText(parts.meaning, said);
  setHidden(parts.meaning, said === '');
  if (entry.problem) entry.row.dataset.problem = entry.problem;
  else delete entry.row.dataset.problem;
  if (parts.save) {
    // Written into its folder, the image is where it belongs.
    setHidden(parts.save, entry.saved === 'in-place');
    setText(parts.save, texts.save);
    const label = fill(texts.saveLabel, { name: entry.name });
    if (parts.save.getAttribute('aria-label') !== label) parts.save.setAttribute('aria-label', label);
  }
}

function addRow(name, size) {
  const row = document.createElement('li');
  row.dataset.name = name;
  const label = document.createElement('span');
  label.className = 'name';
  label.textContent = name;
  label.title = name;
  const status = document.createElement('span');
  status.className = 'status';
  const symbol = document.createElement('span');
  symbol.className = 'symbol';
  symbol.setAttribute('aria-hidden', 'true');
  const statusText = document.createElement('span');
  statusText.className = 'status-text';
  status.append(symbol, ' ', statusText);
  const message = document.createElement('span');
  message.className = 'message';
  const said = document.createElement('span');
  said.className = 'said';
  said.lang = 'ja';
  const meaningText = document.createElement('span');
  meaningText.className = 'meaning';
  meaningText.hidden = true;
  message.append(said, meaningText);
  const action = document.createElement('span');
  action.className = 'action';
  row.append(label, status, message, action);
  results.append(row);
  const entry = {
    row, name, size, outcome: null, key: '', image: null, place: null, saved: null, problem: null,
    parts: { symbol, statusText, said, meaning: meaningText, action, save: null },
  };
  entries.push(entry);
  renderRow(entry);
  return entry;
}

// The tool's answer in the row: its message, and for a widened image the
// image and a Save button.
function show(entry, outcome) {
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
    save.addEventListener('click', () => saveImage(entry));
    entry.parts.save = save;
    entry.parts.action.append(save);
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
function bringIntoView(row, alone) {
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
