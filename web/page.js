'use strict';
// The page's script. The widening is the tool's own C++, compiled to
// WebAssembly: this script only moves each file's bytes into the tool's
// in-memory file system and back out, shows what the tool says, and saves
// what it widened.
(() => {
  const TEXTS = {
    en: {
      title: 'imgwiden: widen a 66 word-processor disk image',
      what: 'It turns a D88 floppy-disk image of the 66 word processor (single-sided, 35 cylinders, exactly ' +
        '153008 bytes) into a 41-cylinder image of 179120 bytes, so that the word processor can use tracks 35 to 40.',
      private: 'Your files never leave this computer: the page widens them here, in your browser, and sends ' +
        'nothing anywhere. It works offline too.',
      broken: 'This browser could not run the widening. Try a current Chrome, Edge, Firefox or Safari.',
      choose: 'Choose disk images…',
      chooseBroken: 'This browser cannot widen images',
      drop: 'or drop them anywhere on this page.',
      sample: 'Try it on a blank sample disk',
      unchanged: 'Your file is not changed, and it stays your backup.',
      where: 'Save puts the widened image, under the same name, in your browser\'s download folder, or where you ' +
        'pick if the browser asks.',
      copy: 'Copy it to where you keep your disks, and keep the original too: under another name, or in another folder.',
      eject: 'Eject a USB stick or SD card before you pull it out.',
      results: 'Results',
      widened: 'Widened',
      refused: 'Not widened',
      save: 'Save',
      saveLabel: (name) => `Save the widened ${name}`,
      saveAll: 'Save all as one .zip',
      failed: 'The page could not widen this file.',
      meanings: {
        'done': 'Tracks 35 to 40 have been added: save the widened image.',
        'wrong-size': 'The file is not 153008 bytes long, so nothing was done. An image already widened ' +
          '(179120 bytes) gets this message too.',
        'open-failed': 'The file could not be read.',
        'write-failed': 'The widened image could not be written; nothing was widened.',
      },
    },
    ja: {
      title: 'imgwiden: 66のワープロのディスクイメージを拡張',
      what: 'D88 形式で保存した「66のワープロ」のフロッピーディスクのイメージ（片面・35 シリンダ、ちょうど 153008 ' +
        'バイト）を、41 シリンダ・179120 バイトのイメージに作り替え、ワープロからトラック 35〜40 を使えるようにします。',
      private: 'ファイルがこのコンピューターの外に出ることはありません。このページはブラウザーの中でイメージを拡張し、' +
        'どこにも何も送りません。オフラインでも使えます。',
      broken: 'このブラウザーでは拡張を実行できませんでした。最新の Chrome、Edge、Firefox、Safari でお試しください。',
      choose: 'ディスクイメージを選ぶ…',
      chooseBroken: 'このブラウザーでは拡張できません',
      drop: 'または、このページのどこかにドロップしてください。',
      sample: '空のサンプルディスクで試す',
      unchanged: 'お使いのファイルは変更しません。それがそのままバックアップになります。',
      where: '「保存」を押すと、拡張したイメージを同じ名前で、ブラウザーのダウンロードフォルダに保存します' +
        '（ブラウザーが保存先を尋ねたときは、選んだ場所に保存します）。',
      copy: 'それをディスクを保管している場所にコピーし、元のファイルも、別の名前にするか別のフォルダに置いて残してください。',
      eject: 'USB メモリや SD カードは、取り外しの操作をしてから抜いてください。',
      results: '結果',
      widened: '拡張済み',
      refused: '拡張せず',
      save: '保存',
      saveLabel: (name) => `拡張した ${name} を保存`,
      saveAll: 'すべてを 1 つの .zip で保存',
      failed: 'このファイルは拡張できませんでした。',
      meanings: {
        'done': '拡張できました。「保存」で、拡張したイメージを保存してください。',
        'wrong-size': '大きさが 153008 バイトではないので、何もしていません。拡張済みのイメージ（179120 バイト）にも、' +
          'このメッセージが出ます。',
        'open-failed': 'ファイルを読み取れませんでした。',
        'write-failed': '拡張したイメージを書き込めませんでした。何も拡張していません。',
      },
    },
  };
  const LANGUAGE_NAMES = { en: 'English', ja: '日本語' };

  // The tool refuses every file that is not 153008 bytes long, whatever its
  // length; of a longer file the page reads only this much, so that a huge
  // one cannot exhaust the memory.
  const READ_AT_MOST = 153008 + 1;
  const SAMPLE_NAME = 'sample.d88';
  const ZIP_NAME = 'imgwiden-widened.zip';

  const first = (navigator.languages && navigator.languages[0]) || navigator.language || 'en';
  let language = first.toLowerCase().startsWith('ja') ? 'ja' : 'en';
  // On a touch screen there is nothing to drop files with.
  const coarse = window.matchMedia('(pointer: coarse)');

  const results = document.getElementById('results');
  const input = document.getElementById('files');
  const choose = document.getElementById('choose');
  const saveAllBar = document.getElementById('save-all-bar');
  const kept = [];  // the widened images, { name, bytes }, for saving them all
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
  let runs = 0;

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
    switcher.textContent = LANGUAGE_NAMES[other];
    switcher.lang = other;
    for (const row of results.children) renderRow(row);
    saveAllBar.hidden = kept.length < 2;
  }

  function renderRow(row) {
    const texts = TEXTS[language];
    const pending = row.dataset.outcome === undefined;
    const widened = row.dataset.outcome === 'widened';
    row.querySelector('.status-text').textContent = pending ? '' : widened ? texts.widened : texts.refused;
    row.querySelector('.symbol').textContent = pending ? '…' : widened ? '✓' : '✗';
    const meaning = row.querySelector('.meaning');
    meaning.textContent = row.dataset.outcome === 'broken' ? texts.broken
      : row.dataset.outcome === 'failed' ? texts.failed
        : texts.meanings[row.dataset.key] || '';
    const save = row.querySelector('button.save');
    if (save) {
      save.textContent = texts.save;
      save.setAttribute('aria-label', texts.saveLabel(row.dataset.name));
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
  // nothing between runs: shown to the tests on the list of results.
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

  // Runs the tool on `name` in a folder of its own, after put() has written
  // what it is to read there; returns what it said and the widened image, if
  // any. The folder and everything in it go afterwards.
  function runTool(module, name, put) {
    const folder = `/run${++runs}`;
    const said = [];
    module.onMessage = (key, text) => said.push({ key, text });
    module.FS.mkdir(folder);
    module.FS.chdir(folder);
    try {
      put();
      const status = module.ccall('widen', 'number', ['string'], [name]);
      const done = status === 0 && said.some((message) => message.key === 'done');
      return { said, widened: done ? module.FS.readFile(name) : null };
    } finally {
      module.onMessage = null;
      for (const entry of module.FS.readdir('.')) {
        if (entry !== '.' && entry !== '..') module.FS.unlink(entry);
      }
      module.FS.chdir('/');
      module.FS.rmdir(folder);
      results.dataset.inMemory = String(bytesInMemory(module));
    }
  }

  // Saves what makeBlob() gives under `name`: through the browser's save
  // dialog where it has one for pages, so that it can go straight onto a
  // stick; elsewhere as a download. A cancelled dialog changes nothing.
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
      saveAllBar.hidden = kept.length < 2;
    }
    renderRow(row);
    if (coarse.matches) row.scrollIntoView({ block: 'nearest' });
  }

  // Widens one file, after those before it: the row shows at once, the
  // tool's answer when its turn comes. `work` runs the tool.
  function enqueue(name, work) {
    const started = performance.now();
    const row = addRow(name);
    queue = queue.then(async () => {
      let module;
      try {
        module = await tool;
      } catch (error) {
        row.dataset.outcome = 'broken';
        renderRow(row);
        return;
      }
      try {
        show(row, await work(module));
      } catch (error) {
        row.dataset.outcome = 'failed';
        renderRow(row);
      }
      performance.measure(`imgwiden ${name}`, { start: started });
    });
  }

  // A chosen or dropped file: as much of it as the tool needs to judge it.
  // One the browser cannot read (removed or changed since it was chosen) is
  // left out, and the tool reports it as one it cannot open.
  function widenFile(file) {
    enqueue(file.name, async (module) => {
      let bytes = null;
      try {
        bytes = new Uint8Array(await (file.size < READ_AT_MOST ? file : file.slice(0, READ_AT_MOST)).arrayBuffer());
      } catch (error) {
        bytes = null;
      }
      return runTool(module, file.name, () => {
        if (bytes) module.FS.writeFile(file.name, bytes);
      });
    });
  }

  // The blank sample, made by the tool's own code, as the build makes it.
  function widenSample() {
    enqueue(SAMPLE_NAME, async (module) => runTool(module, SAMPLE_NAME, () => {
      module.ccall('make_sample', 'boolean', ['string'], [SAMPLE_NAME]);
    }));
  }

  // Names in a zip must differ: a second disk.d88 becomes "disk (2).d88".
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
    for (const file of Array.from(input.files)) widenFile(file);
    input.value = '';  // so that the same file can be chosen again
  });
  document.getElementById('sample').addEventListener('click', widenSample);
  document.getElementById('save-all').addEventListener('click', () =>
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
    if (event.dataTransfer) for (const file of Array.from(event.dataTransfer.files)) widenFile(file);
  });

  render();
})();
