// The list, one file after another, and what a person does on the page.
// The build joins the page's parts into its one script, in this order:
// tool.js (the tool), rows.js (the rows and the count), open.js (files and
// folders in), save.js (saving out), and this one.

const SAMPLE_NAME = 'sample.d88';
// A backup, as the program names one (disk.d88.bak), or any other: never
// widened, whatever its size, so that the only copy of an original is never
// widened with the rest.
const BACKUP_NAME = /\.bak$/i;

const input = document.getElementById('files');
// The list, in order: each row, what the tool made of its file, the widened
// image where there is one, and where it can be written back.
let entries = [];
let leftOut = 0;  // files in the folders taken in that were no images
// Bumped when the list is cleared: a file chosen before that is not shown.
let generation = 0;
let queue = Promise.resolve();  // one file after another; never rejected

// Puts a row on the list at once, and its answer when its turn comes,
// unless the list was cleared in between. `work` gives the answer, with the
// tool where it needs it.
function enqueue(name, size, work, { needsTool = true } = {}) {
  const started = performance.now();
  const entry = addRow(name, size);
  const chosenIn = generation;
  renderSummary();
  queue = queue.then(async () => {
    if (chosenIn !== generation) return;
    let outcome = null;  // stays so where the tool could not be run: a failure
    try {
      outcome = await work(needsTool ? await tool : null, entry);
    } catch (error) {
      // shown in the row below
    }
    if (chosenIn !== generation) return;
    if (outcome) {
      show(entry, outcome);
    } else {
      entry.outcome = broken ? 'broken' : 'failed';
      entry.row.dataset.outcome = entry.outcome;
      renderRow(entry);
    }
    renderSummary();
    if (entry.first) bringIntoView(entry.row, entry.first.alone);
    performance.measure(`imgwiden ${name}`, { start: started });
  });
  return entry;
}

// A chosen, dropped or opened file: as much of it as the tool needs to
// judge it. One the browser cannot read (removed or changed since it was
// chosen) is left out, and the tool reports it as one it cannot open. A
// backup is left as it is. An image from a folder the page may write into
// keeps the bytes it was read with, for its backup.
function widenFile({ file, place }) {
  if (BACKUP_NAME.test(file.name)) return enqueue(file.name, file.size, async () => ({ backup: true }), { needsTool: false });
  return enqueue(file.name, file.size, async (module, entry) => {
    let bytes = null;
    try {
      bytes = new Uint8Array(await (file.size < READ_AT_MOST ? file : file.slice(0, READ_AT_MOST)).arrayBuffer());
    } catch (error) {
      bytes = null;
    }
    const outcome = runTool(module, file.name, bytes);
    if (outcome.widened && place) {
      entry.place = { ...place, original: bytes, size: file.size, lastModified: file.lastModified };
    }
    return outcome;
  });
}

// Files taken in at once: the first of their rows comes to the top, just
// below the count, as far as the page lets it, once it has its answer and
// its height, which may push the others down; on a touch screen too, where
// the person then scrolls on from there.
function widenFiles(files) {
  const added = files.map(widenFile);
  if (added.length > 0) {
    for (const entry of entries) delete entry.first;
    added[0].first = { alone: added.length === 1 };
  }
}

function widenSample() {
  for (const entry of entries) delete entry.first;
  enqueue(SAMPLE_NAME, 153008, async (module) => runTool(module, SAMPLE_NAME, sampleImage(module))).first = { alone: true };
}

// Starting over: every row goes, and every widened image with it, so that
// "save all" holds only what is on the list again.
function clearList() {
  ++generation;
  entries = [];
  leftOut = 0;
  results.replaceChildren();
  renderSummary();
  choose.focus();
}

// The choose button opens the dialog from the start (start.js); files chosen
// before this script ran are taken now.
function chosen() {
  widenFiles(Array.from(input.files, (file) => ({ file, place: null })));
  input.value = '';  // so that the same file can be chosen again
}
input.addEventListener('change', chosen);
if (input.files.length > 0) chosen();
openFolderButton.addEventListener('click', openFolder);
document.getElementById('sample').addEventListener('click', widenSample);
saveAll.addEventListener('click', saveAllImages);
saveHere.addEventListener('click', saveIntoFolders);
document.getElementById('clear').addEventListener('click', clearList);
document.getElementById('language').addEventListener('click', () => {
  language = language === 'ja' ? 'en' : 'ja';
  render();
});

document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  if (event.dataTransfer) dropped(event);
});

render();
// The language switch shows once the tool has started, or could not: its
// label in the other language needs that language's font, which would hold
// up the start.
tool.finally(() => { document.documentElement.dataset.running = 'true'; }).catch(() => {});
