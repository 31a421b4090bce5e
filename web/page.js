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

  const first = (navigator.languages && navigator.languages[0]) || navigator.language || 'en';
  let language = first.toLowerCase().startsWith('ja') ? 'ja' : 'en';
  // On a touch screen there is nothing to drop files with.
  const coarse = window.matchMedia('(pointer: coarse)');

  const results = document.getElementById('results');
  const input = document.getElementById('files');
  const choose = document.getElementById('choose');
  const summaryBar = document.getElementById('summary-bar');
  const saveAll = document.getElementById('save-all');
  const kept = [];  // the widened images, { name, bytes }, for saving them all
  const counts = { widened: 0, refused: 0, pending: 0 };  // the rows, by their answer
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
    const other = language === 'ja' ? 'en' : 'ja';
    const switcher = document.getElementById('language');
    switcher.textContent = TEXTS[other].language;
    switcher.lang = other;
    for (const row of results.children) renderRow(row);
    renderSummary();
  }

  // Only what changed: a text set anew is laid out and painted anew.
  function setText(element, text) {
    if (element.textContent !== text) element.textContent = text;
  }

  // How many were widened and how many not, beside "save all", which is
  // there for two or more.
  function renderSummary() {
    const texts = TEXTS[language];
    summaryBar.hidden = results.children.length === 0;
    const done = fill(texts.summary, counts);
    setText(document.getElementById('summary'), counts.pending === 0 ? done : `${done} (${fill(texts.waiting, counts)})`);
    saveAll.hidden = kept.length < 2;
  }

  function renderRow(row) {
    const texts = TEXTS[language];
    const pending = row.dataset.outcome === undefined;
    const widened = row.dataset.outcome === 'widened';
    setText(row.querySelector('.status-text'), pending ? '' : widened ? texts.widened : texts.refused);
    setText(row.querySelector('.symbol'), pending ? '…' : widened ? '✓' : '✗');
    setText(row.querySelector('.meaning'), row.dataset.outcome === 'broken' ? texts.broken
      : row.dataset.outcome === 'failed' ? texts.failed
        : texts.meanings[row.dataset.key] || '');
    const save = row.querySelector('button.save');
    if (save) {
      setText(save, texts.save);
      save.setAttribute('aria-label', fill(texts.saveLabel, { name: row.dataset.name }));
    }
  }

  function addRow(name) {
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
    message.append(said, meaning);
    const action = document.createElement('span');
    action.className = 'action';
    row.append(label, status, message, action);
    results.append(row);
    renderRow(row);
    return row;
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

  function show(row, outcome) {
    const last = outcome.said[outcome.said.length - 1];
    row.dataset.key = last ? last.key : '';
    row.dataset.outcome = outcome.widened ? 'widened' : 'refused';
    row.querySelector('.said').textContent = outcome.said.map((message) => message.text.trim()).join(' ');
    if (outcome.widened) {
      const image = { name: row.dataset.name, bytes: outcome.widened };
      kept.push(image);
      const save = document.createElement('button');
      save.type = 'button';
      save.className = 'save';
      save.addEventListener('click', () => saveAs(image.name, () => blobOf(image.bytes)));
      row.querySelector('.action').append(save);
    }
    renderRow(row);
    if (coarse.matches) row.scrollIntoView({ block: 'nearest' });
  }

  // Widens one file, after those before it: the row shows at once, the
  // tool's answer when its turn comes. `work` runs the tool.
  function enqueue(name, work) {
    const started = performance.now();
    const row = addRow(name);
    ++counts.pending;
    renderSummary();
    queue = queue.then(async () => {
      let module = null;
      try {
        module = await tool;
        show(row, await work(module));
      } catch (error) {
        row.dataset.outcome = broken ? 'broken' : 'failed';
        renderRow(row);
      }
      --counts.pending;
      ++counts[row.dataset.outcome === 'widened' ? 'widened' : 'refused'];
      renderSummary();
      if (row === firstChosen) bringIntoView(row);
      performance.measure(`imgwiden ${name}`, { start: started });
      if (module && counts.pending === 0) results.dataset.inMemory = String(bytesInMemory(module));
    });
    return row;
  }

  // A chosen or dropped file: as much of it as the tool needs to judge it.
  // One the browser cannot read (removed or changed since it was chosen) is
  // left out, and the tool reports it as one it cannot open.
  function widenFile(file) {
    return enqueue(file.name, async (module) => {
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
  // of the new rows as fit are in view. That is once it has its answer, and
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
    enqueue(SAMPLE_NAME, async (module) => {
      module.ccall('make_sample', 'boolean', ['string'], [SAMPLE_NAME]);
      const sample = module.FS.readFile(SAMPLE_NAME);
      module.FS.unlink(SAMPLE_NAME);
      return runTool(module, SAMPLE_NAME, sample);
    });
  }

  // Names in a zip must differ, and not only in case, which Windows and
  // macOS do not tell apart: a second disk.d88 becomes "disk (2).d88".
  function distinctNames(images) {
    const taken = new Set();
    return images.map(({ name, bytes }) => {
      const dot = name.lastIndexOf('.') > 0 ? name.lastIndexOf('.') : name.length;
      let unique = name;
      for (let n = 2; taken.has(unique.toLowerCase()); ++n) unique = `${name.slice(0, dot)} (${n})${name.slice(dot)}`;
      taken.add(unique.toLowerCase());
      return { name: unique, input: bytes, lastModified: new Date() };
    });
  }

  choose.addEventListener('click', () => input.click());
  input.addEventListener('change', () => {
    widenFiles(Array.from(input.files));
    input.value = '';  // so that the same file can be chosen again
  });
  document.getElementById('sample').addEventListener('click', widenSample);
  saveAll.addEventListener('click', () =>
    saveAs(ZIP_NAME, () => imgwidenZip.downloadZip(distinctNames(kept)).blob()));
  document.getElementById('language').addEventListener('click', () => {
    language = language === 'ja' ? 'en' : 'ja';
    render();
  });
  coarse.addEventListener('change', render);

  // Files dropped anywhere on the page; nothing else dropped is opened.
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    if (event.dataTransfer) widenFiles(Array.from(event.dataTransfer.files));
  });

  render();
})();
