// Puts the page together as one file: index.html with its text in both
// languages, its style, and its program (the page's ES modules, the tool's
// JavaScript and the zip writer, bundled into one script by esbuild) inlined
// as text, which its start script runs once the page has painted, with the
// tool's WebAssembly beside it in base64; and a Content-Security-Policy that
// lets run exactly those two scripts, by their SHA-256, and fetch nothing.
// One file works the same opened from disk (file://) as served from any
// host. Scripts and style are minified: a phone gets less to read.
//   node cmake/assemble-page.mjs --template web/index.html --style web/page.css
//     --start web/start.js --entry web/page.js --words web/words.json
//     --module build-web/imgwiden.js --wasm build-web/imgwiden.wasm
//     --output build-web/index.html
// The template holds @POLICY@, @STYLE@, @START@, @WORDS@, @WASM@ and
// @PROGRAM@, and elements with data-text, which get the page's own words.
// The entry's modules import the tool as 'imgwiden:tool' (Emscripten's
// createImgwiden) and the zip writer as 'client-zip' (npm).
import crypto from 'node:crypto';
import fs from 'node:fs';
import { parseArgs } from 'node:util';
import * as esbuild from 'esbuild';

const { values: given } = parseArgs({
  options: Object.fromEntries(['template', 'style', 'start', 'entry', 'words', 'module', 'wasm', 'output']
    .map((name) => [name, { type: 'string' }])),
});
for (const [name, value] of Object.entries(given)) if (!value) throw new Error(`--${name} is missing`);
const read = (file) => fs.readFileSync(file, 'utf8');
const fail = (why) => {
  console.error(`assemble-page: ${why}`);
  process.exit(1);
};

// Every language has every word the first one has, and no other: a word
// missing in one language would show on the page as nothing, or as a key.
const words = JSON.parse(read(given.words));
function sameWords(first, second, where) {
  const keys = Object.keys(first);
  const others = Object.keys(second);
  for (const key of others) if (!(key in first)) fail(`${given.words}: ${where} has "${key}", which the first language lacks`);
  for (const key of keys) {
    if (!(key in second)) fail(`${given.words}: ${where} lacks "${key}"`);
    if (typeof first[key] === 'object') sameWords(first[key], second[key], `${where}.${key}`);
  }
}
const [firstLanguage, ...otherLanguages] = Object.keys(words);
for (const language of otherLanguages) sameWords(words[firstLanguage], words[language], language);

// The page's own text, in each language, put into the elements that name
// it, where it is painted before any script runs; the script's words stay
// in the JSON. Each language's words go in a span of their own, which the
// page's style shows for the page's language.
const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
let page = read(given.template).replace(/(data-text="([A-Za-z]+)"[^<>]*>)(<\/)/g, (slot, opened, key, closing) => {
  const spans = ['en', 'ja'].map((language) => {
    const text = words[language].page[key];
    if (typeof text !== 'string') fail(`${given.words}: ${language} has no page word "${key}", which ${given.template} names`);
    return `<span class="${language}" lang="${language}">${escape(text)}</span>`;
  });
  return `${opened}${spans.join('')}${closing}`;
});
for (const language of Object.keys(words)) delete words[language].page;

// The tool as a module: Emscripten's JavaScript defines createImgwiden, and
// tells CommonJS and AMD loaders of it at its end, which a page has none of.
const tool = read(given.module);
const loaders = tool.indexOf("if (typeof exports === 'object' && typeof module === 'object')");
if (loaders === -1) fail(`${given.module} does not end as Emscripten's modules do`);
const toolModule = `${tool.slice(0, loaders)}\nexport default createImgwiden;\n`;

const minified = { minify: true, target: 'es2020', charset: 'utf8', legalComments: 'inline' };
const bundled = await esbuild.build({
  ...minified,
  entryPoints: [given.entry],
  bundle: true,
  format: 'iife',
  write: false,
  logLevel: 'error',
  plugins: [{
    name: 'imgwiden-tool',
    setup(build) {
      build.onResolve({ filter: /^imgwiden:tool$/ }, () => ({ path: 'tool', namespace: 'imgwiden' }));
      build.onLoad({ filter: /.*/, namespace: 'imgwiden' }, () => ({ contents: toolModule, loader: 'js' }));
    },
  }],
});
const program = bundled.outputFiles[0].text.trim();
const start = (await esbuild.transform(read(given.start), { ...minified, loader: 'js' })).code.trim();
const style = (await esbuild.transform(read(given.style), { ...minified, loader: 'css' })).code.trim();
const wordsText = JSON.stringify(words);
const wasm = fs.readFileSync(given.wasm).toString('base64');
if (wasm === '') fail(`${given.wasm} is empty`);

for (const [part, text] of Object.entries({ style, start, words: wordsText, program })) {
  if (/<\/(script|style)/i.test(text)) fail(`the ${part} holds a closing tag and cannot be inlined`);
}

// CSP takes each inline script and style by the base64 of its SHA-256.
const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;
// WebAssembly is compiled from the inlined bytes, which needs
// 'wasm-unsafe-eval'. Nothing is fetched, so every other source is 'none'.
const policy = `default-src 'none'; script-src ${hash(start)} ${hash(program)} 'wasm-unsafe-eval'; ` +
  `style-src ${hash(style)}; img-src data:; base-uri 'none'; form-action 'none'`;

// Each part goes in once, in an order in which none is searched again; a
// function, so that no "$" in a part is taken for a pattern.
for (const [slot, text] of [['@POLICY@', policy], ['@STYLE@', style], ['@START@', start], ['@WORDS@', wordsText],
  ['@WASM@', wasm], ['@PROGRAM@', program]]) {
  if (page.split(slot).length !== 2) fail(`${given.template} holds ${slot} ${page.split(slot).length - 1} times, not once`);
  page = page.replace(slot, () => text);
}
fs.writeFileSync(given.output, page);
