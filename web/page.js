'use strict';
// The page's script. The widening is the tool's own C++, compiled to
// WebAssembly: this script only moves each file's bytes into the tool's
// in-memory file system and back out, shows what the tool says, and saves
// what it widened. Its words are in web/words.json, which the build puts in
// the page.
(() => {
  const TEXTS = JSON.parse(document.getElementById('words').textContent);
  // A word with {name} in it, filled in.
  const fill = (text, values) => text.replace(/\{(\w+)\}/g, (slot, name) => values[name]);

  // The tool refuses every file that is not 153008 bytes long, whatever its
  // length; of a longer file the page reads only this much, so that a huge
  // one cannot exhaust the memory.
  const READ_AT_MOST = 153008 + 1;
  const WIDENED_SIZE = 179120;
  const SAMPLE_NAME = 'sample.d88';
  const ZIP_NAME = 'imgwiden-widened.zip';
  // What is taken from a dropped folder: the images, whatever the case of
  // their names, and never a backup such as disk.d88.bak.
  const IMAGE_NAME = /\.d88$/i;
  // The order a file manager shows a folder in: "disk 2" before "disk 10".
  const byName = new Intl.Collator(undefined, { numeric: true }).compare;

  const first = (navigator.languages && navigator.languages[0]) || navigator.language || 'en';
  let language = first.toLowerCase().startsWith('ja') ? 'ja' : 'en';
  // On a touch screen there is nothing to drop files with.
  const coarse = window.matchMedia('(pointer: coarse)');

  const results = document.getElementById('results');
  const input = document.getElementById('files');
  const choose = document.getElementById('choose');
  const summaryBar = document.getElementById('summary-bar');
  const saveAll = document.getElementById('save-all');
  const clear = document.getElementById('clear');
  const leftOutLine = document.getElementById('left-out');
  // The list, in order: each row, what the tool made of its file, and the
  // widened image where there is one.
  let entries = [];
  let leftOut = 0;  // files of dropped folders that were no images
  // Bumped when the list is cleared: a file chosen before that is not shown.
  let generation = 0;
  let broken = false;  // the module could not start

  // A browser that refuses WebAssembly (or this page's policy for it) stops
  // the module at once, before it returns a promise.
  function startTool() {
    try {
      return createImgwiden({ print: () => {}, printErr: () => {} });
    } catch (error) {
      return Promise.reject(error);
    }
  }
  const tool = startTool().then((module) => {
    // The tool's own folder, where it finds each image and writes nothing
    // else.
    module.FS.mkdir('/images');
    module.FS.chdir('/images');
    performance.mark('imgwiden-ready');
    document.body.dataset.ready = 'true';
    return module;
  }, (error) => {
    broken = true;
    document.body.dataset.ready = 'broken';
    render();
    throw error;
  });
  tool.catch(() => {});  // shown on the page, and in each row
  let queue = Promise.resolve();  // one file after another; never rejected
  let firstChosen = null;  // the first row of the files chosen last, to bring into view

  function render() {
    const texts = TEXTS[language];
    document.documentElement.lang = language;
    for (const element of document.querySelectorAll('[data-text]')) element.textContent = texts[element.dataset.text];
    results.setAttribute('aria-label', texts.results);
    document.getElementById('broken').hidden = !broken;
    if (broken) {
      choose.textContent = texts.chooseBroken;
      choose.disabled = true;
    }
    document.getElementById('drop-hint').hidden = coarse.matches;
    setText(document.getElementById('choose-hint'), coarse.matches ? texts.chooseHintTouch : texts.chooseHint);
    const other = language === 'ja' ? 'en' : 'ja';
    const switcher = document.getElementById('language');
    switcher.textContent = TEXTS[other].language;
    switcher.lang = other;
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

  // How many were widened, how many not, and how many still wait: only the
  // counts that are not zero. Beside it "save all", for two or more, which
  // waits until every image has its answer, so that it never saves part of
  // the list.
  function renderSummary() {
    const texts = TEXTS[language];
    let widened = 0;
    let pending = 0;
    for (const entry of entries) {
      if (entry.outcome === null) ++pending;
      else if (entry.outcome === 'widened') ++widened;
    }
    const refused = entries.length - widened - pending;
    setHidden(summaryBar, entries.length === 0 && leftOut === 0);
    const counts = [];
    if (widened > 0) counts.push(fill(texts.countWidened, { n: widened }));
    if (refused > 0) counts.push(fill(texts.countRefused, { n: refused }));
    const done = counts.join(texts.countSeparator);
    const waiting = fill(texts.waiting, { n: pending });
    setText(document.getElementById('summary'),
      pending === 0 ? done : done === '' ? waiting : fill(texts.withWaiting, { done, waiting }));
    setHidden(saveAll, widened < 2);
    if (saveAll.disabled !== pending > 0) saveAll.disabled = pending > 0;
    setText(saveAll, pending > 0 ? texts.saveAllWaiting : texts.saveAll);
    setHidden(leftOutLine, leftOut === 0);
    setText(leftOutLine, leftOut === 0 ? '' : leftOut === 1 ? texts.leftOutOne : fill(texts.leftOut, { n: leftOut }));
  }

  // What a refusal or a failure means for the person; a widened row needs no
  // more than its mark and the tool's message.
  function meaning(entry) {
    const texts = TEXTS[language];
    switch (entry.outcome) {
      case 'broken':
        return texts.broken;
      case 'failed':
        return texts.failed;
      case 'refused':
        if (entry.key === 'wrong-size') {
          return entry.size === WIDENED_SIZE ? texts.meanings.alreadyWidened
            : fill(texts.meanings.otherSize, { size: entry.size });
        }
        return texts.meanings[entry.key] || '';
      default:
        return '';
    }
  }

  function renderRow(entry) {
    const texts = TEXTS[language];
    const { outcome, parts } = entry;
    setText(parts.statusText, outcome === null ? '' : outcome === 'widened' ? texts.widened : texts.refused);
    setText(parts.symbol, outcome === null ? '…' : outcome === 'widened' ? '✓' : '✗');
    const said = meaning(entry);
    setText(parts.meaning, said);
    setHidden(parts.meaning, said === '');
    if (parts.save) {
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
    const meaning = document.createElement('span');
    meaning.className = 'meaning';
    meaning.hidden = true;
    message.append(said, meaning);
    const action = document.createElement('span');
    action.className = 'action';
    row.append(label, status, message, action);
    results.append(row);
    const entry = {
      row, name, size, outcome: null, key: '', image: null,
      parts: { symbol, statusText, said, meaning, action, save: null },
    };
    entries.push(entry);
    renderRow(entry);
    return entry;
  }

  // The bytes of every file left in the in-memory file system, which holds
  // nothing between runs: shown to the tests on the list of results once
  // the last file chosen has its answer.
  function bytesInMemory(module, folder = '/') {
    let total = 0;
    for (const entry of module.FS.readdir(folder)) {
      const path = `${folder === '/' ? '' : folder}/${entry}`;
      if (entry === '.' || entry === '..' || ['/dev', '/proc', '/tmp', '/home'].includes(path)) continue;
      const stat = module.FS.stat(path);
      total += module.FS.isDir(stat.mode) ? bytesInMemory(module, path) : stat.size;
    }
    return total;
  }

  // Runs the tool on the image `bytes` under `name` in the in-memory file
  // system, or on no file at all where there are none, and returns what it
  // said and the widened image, if any. The bytes go in once, into room for
  // the widened image, which the tool then writes its new tracks into: grown,
  // the file system would copy the file into a buffer twice as large. The
  // widened image comes out as that room, without a copy. The file goes
  // afterwards.
  function runTool(module, name, bytes) {
    const said = [];
    module.onMessage = (key, text) => said.push({ key, text });
    // The file system's own file: its contents, and how much of them the
    // file holds.
    const file = bytes ? module.FS.create(name, 0o644) : null;
    try {
      if (file) {
        file.contents = new Uint8Array(Math.max(WIDENED_SIZE, bytes.length));
        file.contents.set(bytes);
        file.usedBytes = bytes.length;
      }
      const status = module.ccall('widen', 'number', ['string'], [name]);
      if (status !== 0 || !said.some((message) => message.key === 'done')) return { said, widened: null };
      return { said, widened: file.contents.subarray(0, file.usedBytes) };
    } finally {
      module.onMessage = null;
      if (file) module.FS.unlink(name);
    }
  }

  // Saves what makeBlob() gives under `name`: through the browser's save
  // dialog where it has one for pages, so that it can go straight onto a
  // stick; elsewhere, or where the dialog cannot open, as a download. A
  // cancelled dialog changes nothing.
  async function saveAs(name, makeBlob) {
    if (typeof window.showSaveFilePicker === 'function') {
      let handle = null;
      try {
        handle = await window.showSaveFilePicker({ suggestedName: name });
      } catch (error) {
        if (error && error.name === 'AbortError') return;
      }
      if (handle) {
        const writable = await handle.createWritable();
        await writable.write(await makeBlob());
        await writable.close();
        return;
      }
    }
    const url = URL.createObjectURL(await makeBlob());
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    // The download has its own hold on the bytes once it has started.
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  const blobOf = (bytes) => new Blob([bytes], { type: 'application/octet-stream' });

  function show(entry, outcome) {
    const last = outcome.said[outcome.said.length - 1];
    entry.key = last ? last.key : '';
    entry.outcome = outcome.widened ? 'widened' : 'refused';
    entry.row.dataset.outcome = entry.outcome;
    entry.parts.said.textContent = outcome.said.map((message) => message.text.trim()).join(' ');
    if (outcome.widened) {
      entry.image = outcome.widened;
      const save = document.createElement('button');
      save.type = 'button';
      save.className = 'save';
      save.addEventListener('click', () => saveAs(entry.name, () => blobOf(entry.image)));
      entry.parts.save = save;
      entry.parts.action.append(save);
    }
    renderRow(entry);
  }

  // Widens one file, after those before it: the row shows at once, the
  // tool's answer when its turn comes, unless the list was cleared in
  // between. `work` runs the tool.
  function enqueue(name, size, work) {
    const started = performance.now();
    const entry = addRow(name, size);
    const chosenIn = generation;
    renderSummary();
    queue = queue.then(async () => {
      if (chosenIn !== generation) return;
      let module = null;
      let outcome = null;  // stays so where the tool could not be run: a failure
      try {
        module = await tool;
        outcome = await work(module);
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
      if (entry.row === firstChosen) bringIntoView(entry.row);
      performance.measure(`imgwiden ${name}`, { start: started });
      if (module && entries.every((each) => each.outcome !== null)) {
        results.dataset.inMemory = String(bytesInMemory(module));
      }
    });
    return entry.row;
  }

  // A chosen or dropped file: as much of it as the tool needs to judge it.
  // One the browser cannot read (removed or changed since it was chosen) is
  // left out, and the tool reports it as one it cannot open.
  function widenFile(file) {
    return enqueue(file.name, file.size, async (module) => {
      let bytes = null;
      try {
        bytes = new Uint8Array(await (file.size < READ_AT_MOST ? file : file.slice(0, READ_AT_MOST)).arrayBuffer());
      } catch (error) {
        bytes = null;
      }
      return runTool(module, file.name, bytes);
    });
  }

  // Files chosen or dropped at once: the first of their rows comes to the
  // top, just below the summary, as far as the page lets it, so that as many
  // of the new rows as fit are in view; on a touch screen too, where the
  // person then scrolls on from there. That is once it has its answer, and
  // its height, which may push the others down; and it is looked at when the
  // browser lays the page out anyway, for its next frame.
  function widenFiles(files) {
    const rows = files.map(widenFile);
    if (rows.length > 0) firstChosen = rows[0];
  }

  function bringIntoView(row) {
    requestAnimationFrame(() => {
      // The summary stays at the top of the window once the page is scrolled.
      const offset = row.getBoundingClientRect().top - summaryBar.offsetHeight;
      if (Math.abs(offset) > 1) window.scrollBy(0, offset);
    });
  }

  // The blank sample, made by the tool's own code, as the build makes it.
  function widenSample() {
    firstChosen = enqueue(SAMPLE_NAME, 153008, async (module) => {
      module.ccall('make_sample', 'boolean', ['string'], [SAMPLE_NAME]);
      const sample = module.FS.readFile(SAMPLE_NAME);
      module.FS.unlink(SAMPLE_NAME);
      return runTool(module, SAMPLE_NAME, sample);
    });
  }

  // Starting over: every row goes, and every widened image with it, so that
  // "save all" holds only what is on the list again.
  function clearList() {
    ++generation;
    entries = [];
    leftOut = 0;
    firstChosen = null;
    results.replaceChildren();
    delete results.dataset.inMemory;
    renderSummary();
    choose.focus();
  }

  // Names in a zip must differ, and not only in case, which Windows and
  // macOS do not tell apart: a second disk.d88 becomes "disk (2).d88".
  function distinctNames(images) {
    const taken = new Set();
    return images.map(({ name, image }) => {
      const dot = name.lastIndexOf('.') > 0 ? name.lastIndexOf('.') : name.length;
      let unique = name;
      for (let n = 2; taken.has(unique.toLowerCase()); ++n) unique = `${name.slice(0, dot)} (${n})${name.slice(dot)}`;
      taken.add(unique.toLowerCase());
      return { name: unique, input: image, lastModified: new Date() };
    });
  }

  // Every file under a dropped folder, with its path in the folder. Where
  // the browser hands out the folder itself (Chrome, Edge), it is read
  // through that: their older entries cannot be read on a page opened from
  // disk. Elsewhere (Firefox, Safari) through its entry. A folder that
  // cannot be read counts as nothing found.
  async function filesIn({ handle, entry }, path = '') {
    const found = [];
    if (handle) {
      try {
        for await (const inner of handle.values()) {
          const innerPath = `${path}/${inner.name}`;
          if (inner.kind === 'directory') found.push(...await filesIn({ handle: inner }, innerPath));
          else found.push({ name: inner.name, path: innerPath, file: () => inner.getFile() });
        }
      } catch (error) {
        // what was read so far stands
      }
      return found;
    }
    const reader = entry.createReader();
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject)).catch(() => []);
      if (batch.length === 0) break;
      for (const inner of batch) {
        const innerPath = `${path}/${inner.name}`;
        if (inner.isDirectory) {
          found.push(...await filesIn({ entry: inner }, innerPath));
        } else if (inner.isFile) {
          found.push({ name: inner.name, path: innerPath, file: () => new Promise((resolve, reject) => inner.file(resolve, reject)) });
        }
      }
    }
    return found;
  }

  // The images of the folders dropped, in them and in the folders within
  // them, in the order of their names; every other file in them is counted
  // as left out.
  async function imagesIn(folders) {
    const images = [];
    let others = 0;
    for (const { handle, entry } of folders) {
      const inside = (await filesIn({ handle: await handle, entry })).sort((a, b) => byName(a.path, b.path));
      for (const { name, file } of inside) {
        const image = IMAGE_NAME.test(name) ? await file().catch(() => null) : null;
        if (image) images.push(image);
        else ++others;
      }
    }
    return { images, others };
  }

  choose.addEventListener('click', () => input.click());
  input.addEventListener('change', () => {
    widenFiles(Array.from(input.files));
    input.value = '';  // so that the same file can be chosen again
  });
  document.getElementById('sample').addEventListener('click', widenSample);
  saveAll.addEventListener('click', () => {
    const images = entries.filter((entry) => entry.image !== null);
    saveAs(ZIP_NAME, () => imgwidenZip.downloadZip(distinctNames(images)).blob());
  });
  clear.addEventListener('click', clearList);
  document.getElementById('language').addEventListener('click', () => {
    language = language === 'ja' ? 'en' : 'ja';
    render();
  });
  coarse.addEventListener('change', render);

  // Files and folders dropped anywhere on the page; nothing else dropped is
  // opened.
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    if (!event.dataTransfer) return;
    // Read while the drop lasts: afterwards the browser takes the items back.
    const items = Array.from(event.dataTransfer.items || [], (item) => {
      const entry = item.kind === 'file' && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
      const folder = Boolean(entry && entry.isDirectory);
      return {
        entry,
        folder,
        handle: folder && item.getAsFileSystemHandle ? item.getAsFileSystemHandle().catch(() => null) : null,
        file: folder || item.kind !== 'file' ? null : item.getAsFile(),
      };
    });
    const folders = items.filter(({ folder }) => folder);
    if (folders.length === 0) {
      widenFiles(Array.from(event.dataTransfer.files));
      return;
    }
    // Files dropped beside folders come first, as they are.
    const files = items.filter(({ file }) => file).map(({ file }) => file);
    const chosenIn = generation;
    imagesIn(folders).then(({ images, others }) => {
      if (chosenIn !== generation) return;
      leftOut += others;
      widenFiles([...files, ...images]);
      renderSummary();
    });
  });

  render();
})();
