// The page's program: what a person does on the page, each part imported
// from the module that does it. start.js runs it once the page has painted.
import { startApp } from './app.js';
import { clearEntries } from './list.js';
import { dropped, openFolder } from './open.js';
import { putBackInItsFolder, putBackOriginals } from './put-back.js';
import { drawAll, entryOf } from './rows.js';
import { saveAllImages, saveImage, saveIntoFolders, saveIntoItsFolder } from './save.js';
import { tool } from './tool.js';
import { widenFiles, widenSample } from './widen.js';
import { switchLanguage } from './words.js';

// Running: start.js looks for this as soon as it has put the program in.
document.body.dataset.ready = 'starting';

const input = document.getElementById('files');
const choose = document.getElementById('choose');

// Starting over: every row goes, and every widened image with it, so that
// "save all" holds only what is on the list again.
function clearList() {
  clearEntries();
  choose.focus();
}

// The choose button opens the dialog from the start (start.js); files chosen
// before this script ran are taken now.
function chosen() {
  widenFiles(Array.from(input.files, (file) => ({ file })));
  input.value = '';  // so that the same file can be chosen again
}
input.addEventListener('change', chosen);
if (input.files.length > 0) chosen();
document.getElementById('open-folder').addEventListener('click', openFolder);
document.getElementById('sample').addEventListener('click', widenSample);
document.getElementById('save-all').addEventListener('click', saveAllImages);
document.getElementById('save-here').addEventListener('click', saveIntoFolders);
document.getElementById('put-back').addEventListener('click', putBackOriginals);
document.getElementById('clear').addEventListener('click', clearList);
document.getElementById('results').addEventListener('click', (event) => {
  const button = event.target.closest('button');
  if (!button) return;
  const entry = entryOf(button.closest('li'));
  if (button.classList.contains('save')) saveImage(entry);
  else if (button.classList.contains('save-in-its-folder')) saveIntoItsFolder(entry);
  else if (button.classList.contains('put-back-one')) putBackInItsFolder(entry);
});
document.getElementById('language').addEventListener('click', () => {
  switchLanguage();
  drawAll();
});

// Drops, as start.js reads them, from the first paint on: those made
// before this script ran come now.
document.addEventListener('imgwiden-drop', (event) => dropped(event.detail));
document.dispatchEvent(new Event('imgwiden-listening'));

startApp();
drawAll();
tool.catch(() => drawAll());
// The language switch shows once the tool has started, or could not: its
// label in the other language needs that language's font, which would hold
// up the start.
tool.finally(() => { document.documentElement.dataset.running = 'true'; }).catch(() => {});
