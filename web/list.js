// The list: its rows in order, each with what the tool made of its file,
// the widened image where there is one, and where it can be written back;
// how many files of the folders taken in were left out; which generation of
// the list is shown; and whether its folders are being written. Nothing
// else changes these.

let entries = [];
let leftOut = 0;
// Bumped when the list is cleared: work begun for an older list is dropped.
let generation = 0;
let writing = false;

export const allEntries = () => entries;
export const addEntry = (entry) => entries.push(entry);
export const leftOutCount = () => leftOut;
export function addLeftOut(count) {
  leftOut += count;
}
export const currentGeneration = () => generation;
export const isCurrent = (chosenIn) => chosenIn === generation;
export const isWriting = () => writing;
export function setWriting(now) {
  writing = now;
}

// Starting over: every row goes, and every widened image with it.
export function clearEntries() {
  ++generation;
  entries = [];
  leftOut = 0;
}

// A widened image from a folder the page may write into, not yet written
// back.
export const mayWriteInPlace = (entry) => entry.place !== null && entry.outcome === 'widened' && entry.saved !== 'in-place';
