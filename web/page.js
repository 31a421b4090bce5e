'use strict';
// The page's script. The widening is the tool's own C++, compiled to
// WebAssembly: this script only moves each file's bytes into the tool's
// in-memory file system and back out, and shows what the tool says.
(() => {
  const TEXTS = {
    en: {
      title: 'imgwiden: widen a 66 word-processor disk image',
      what: 'It turns a D88 floppy-disk image of the 66 word processor (single-sided, 35 cylinders, exactly ' +
        '153008 bytes) into a 41-cylinder image of 179120 bytes, so that the word processor can use tracks 35 to 40.',
      private: 'Your files never leave this computer: the page widens them here, in your browser, and sends ' +
        'nothing anywhere. It works offline too.',
      choose: 'Choose disk images…',
      drop: 'or drop them anywhere on this page.',
      sample: 'Try it on a blank sample disk',
      backup: 'The file on your disk is not changed: it is your backup. Save the widened image, under the same ' +
        'name, wherever you keep your disks.',
      results: 'Results',
      save: 'Save',
      saveLabel: (name) => `Save the widened ${name}`,
      failed: 'The page could not widen this file.',
      // What the tool's messages mean, as README.md gives it.
      meanings: {
        'done': 'Tracks 35 to 40 have been added.',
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
      choose: 'ディスクイメージを選ぶ…',
      drop: 'または、このページのどこかにドロップしてください。',
      sample: '空のサンプルディスクで試す',
      backup: 'お使いのディスク上のファイルは変更しません。それがバックアップになります。拡張したイメージは、同じ名前で、' +
        'ディスクを保管している場所に保存してください。',
      results: '結果',
      save: '保存',
      saveLabel: (name) => `拡張した ${name} を保存`,
      failed: 'このファイルは拡張できませんでした。',
      meanings: {},
    },
  };
  const LANGUAGE_NAMES = { en: 'English', ja: '日本語' };

  // The tool refuses every file that is not 153008 bytes long, whatever its
  // length; of a longer file the page reads only this much, so that a huge
  // one cannot exhaust the memory.
  const READ_AT_MOST = 1024 * 1024 + 1;
  const SAMPLE_NAME = 'sample.d88';

  const first = (navigator.languages && navigator.languages[0]) || navigator.language || 'en';
  let language = first.toLowerCase().startsWith('ja') ? 'ja' : 'en';

  const results = document.getElementById('results');
  const input = document.getElementById('files');
  let messages = null;  // what the tool says during the run under way
  const tool = createImgwiden({
    onMessage: (key, text) => messages && messages.push({ key, text }),
    print: () => {},
    printErr: () => {},
  }).then((module) => {
    performance.mark('imgwiden-ready');
    document.body.dataset.ready = 'true';
    return module;
  });
  let queue = Promise.resolve();  // one file after another
  let runs = 0;

  function render() {
    const texts = TEXTS[language];
    document.documentElement.lang = language;
    for (const element of document.querySelectorAll('[data-text]')) element.textContent = texts[element.dataset.text];
    results.setAttribute('aria-label', texts.results);
    const other = language === 'ja' ? 'en' : 'ja';
    const switcher = document.getElementById('language');
    switcher.textContent = LANGUAGE_NAMES[other];
    switcher.lang = other;
    for (const row of results.children) renderRow(row);
  }

  function renderRow(row) {
    const texts = TEXTS[language];
    const meaning = row.querySelector('.meaning');
    meaning.textContent = row.dataset.failed ? texts.failed : texts.meanings[row.dataset.key] || '';
    meaning.hidden = meaning.textContent === '';
    const save = row.querySelector('a.save');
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
    const message = document.createElement('span');
    message.className = 'message';
    const said = document.createElement('span');
    said.lang = 'ja';
    const meaning = document.createElement('span');
    meaning.className = 'meaning';
    message.append(said, meaning);
    row.append(label, message);
    results.append(row);
    return row;
  }

  // Runs the tool on `name` in a folder of its own, with the bytes that
  // put() wrote there; returns what it said and the widened image, if any.
  function runTool(module, name, put) {
    const folder = `/run${++runs}`;
    module.FS.mkdir(folder);
    module.FS.chdir(folder);
    messages = [];
    let widened = null;
    try {
      try {
        put();
      } catch (error) {
        // Left out, the file is one the tool cannot open.
      }
      const status = module.ccall('widen', 'number', ['string'], [name]);
      if (status === 0 && messages.some((message) => message.key === 'done')) widened = module.FS.readFile(name);
      return { said: messages, widened };
    } finally {
      messages = null;
      for (const entry of module.FS.readdir('.')) {
        if (entry !== '.' && entry !== '..') module.FS.unlink(entry);
      }
      module.FS.chdir('/');
      module.FS.rmdir(folder);
    }
  }

  function show(row, outcome) {
    const last = outcome.said[outcome.said.length - 1];
    row.dataset.key = last ? last.key : '';
    row.querySelector('[lang="ja"]').textContent = outcome.said.map((message) => message.text.trim()).join(' ');
    if (outcome.widened) {
      const save = document.createElement('a');
      save.className = 'save';
      save.download = row.dataset.name;
      save.href = '#';
      // The file to save is made when it is asked for: a browser copies a
      // Blob's bytes out of the page, which costs more than the widening.
      save.addEventListener('click', () => {
        if (save.href.startsWith('blob:')) return;
        save.href = URL.createObjectURL(new Blob([outcome.widened], { type: 'application/octet-stream' }));
      });
      row.append(save);
    }
    renderRow(row);
  }

  // Widens one file, after those before it. `read` gives its bytes, or
  // throws when the browser cannot read it; `make` writes it instead.
  function widen(name, source) {
    const started = performance.now();
    const row = addRow(name);
    queue = queue.then(async () => {
      let bytes = null;
      if (source.read) {
        try {
          bytes = new Uint8Array(await source.read());
        } catch (error) {
          bytes = null;  // removed or changed since it was chosen
        }
      }
      const module = await tool;
      try {
        show(row, runTool(module, name, () => {
          if (bytes) module.FS.writeFile(name, bytes);
          if (source.make) module.ccall('make_sample', 'boolean', ['string'], [name]);
        }));
      } catch (error) {
        row.dataset.failed = 'true';
        renderRow(row);
      }
      performance.measure(`imgwiden ${name}`, { start: started });
    });
  }

  function widenFiles(files) {
    for (const file of files) {
      widen(file.name, { read: () => (file.size < READ_AT_MOST ? file : file.slice(0, READ_AT_MOST)).arrayBuffer() });
    }
  }

  document.getElementById('choose').addEventListener('click', () => input.click());
  input.addEventListener('change', () => {
    widenFiles(Array.from(input.files));
    input.value = '';  // so that the same file can be chosen again
  });
  document.getElementById('sample').addEventListener('click', () => widen(SAMPLE_NAME, { make: true }));
  document.getElementById('language').addEventListener('click', () => {
    language = language === 'ja' ? 'en' : 'ja';
    render();
  });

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
