// Puts the page together as one file: index.html with its text in both
// languages, its style, its start script, and its program (the page's ES
// modules with their words, the tool's JavaScript and the zip writer,
// bundled into one script by esbuild), which goes in as text that the start
// script runs once the page has painted, with the tool's WebAssembly in
// base64 beside it, which the start script has the browser compile first. A
// Content-Security-Policy lets run exactly those two scripts, by their
// SHA-256, and fetch nothing. One file works the same opened from disk
// (file://) as served from any host. Scripts and style are minified: a phone
// gets less to read.
//   node cmake/assemble-page.mjs --source . --build build-web
//     --output build-web/index.html [--site build-web/site]
// From the source tree it takes web/index.html, the template; web/page.css,
// the style; web/start.js; web/page.js, the entry of the page's modules;
// and web/words.json. From the build folder, the tool: imgwiden.js and
// imgwiden.wasm. The template holds @POLICY@, @MANIFEST@, @STYLE@, @START@,
// @WASM@ and @PROGRAM@, and elements with data-text, which get the page's
// own words. With --site, the site as the
// release publishes it is put in that folder too: the same page, which
// names its web app manifest there, so that it can be installed as an app;
// the manifest; the service worker, made from web/sw.js, which keeps the
// site for use offline, its cache named by the page's hash. The manifest
// holds the icons, drawn from web/icon.svg at each size it names. The
// entry's modules import the tool as 'imgwiden:tool' (Emscripten's
// createImgwiden), their words as './words.json', which holds only the
// script's words here, and the zip writer as 'client-zip' (npm).
import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { parseArgs } from 'node:util';
import * as esbuild from 'esbuild';

const { values: options } = parseArgs({
  options: Object.fromEntries(['source', 'build', 'output', 'site'].map((name) => [name, { type: 'string' }])),
});
for (const name of ['source', 'build', 'output']) {
  if (!options[name]) throw new Error(`--${name} is missing`);
}
const inSource = (file) => path.join(options.source, 'web', file);
const inBuild = (file) => path.join(options.build, file);
const given = {
  template: inSource('index.html'), style: inSource('page.css'), start: inSource('start.js'),
  entry: inSource('page.js'), words: inSource('words.json'), worker: inSource('sw.js'),
  icon: inSource('icon.svg'),
  module: inBuild('imgwiden.js'), wasm: inBuild('imgwiden.wasm'), output: options.output, site: options.site,
};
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
// it, where it is painted before any script runs; the script's words go
// into its program. Each language's words go in a span of their own, which
// the page's style shows for the page's language.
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
const wasm = fs.readFileSync(given.wasm).toString('base64');
if (wasm === '') fail(`${given.wasm} is empty`);
const toolModule = `${tool.slice(0, loaders)}\nexport default createImgwiden;\n`;

const minified = { minify: true, target: 'es2020', charset: 'utf8', legalComments: 'inline' };
// With a source map of the program beside the page, which the benchmark
// reads to tell the program's parts apart: "external", so that the
// program's text is the same as without one, naming none.
const bundled = await esbuild.build({
  ...minified,
  entryPoints: [given.entry],
  bundle: true,
  format: 'iife',
  write: false,
  outfile: `${given.output}.program.js`,
  sourcemap: 'external',
  sourceRoot: '',
  logLevel: 'error',
  plugins: [{
    name: 'imgwiden-program',
    setup(build) {
      build.onResolve({ filter: /^imgwiden:tool$/ }, () => ({ path: 'tool', namespace: 'imgwiden' }));
      build.onLoad({ filter: /.*/, namespace: 'imgwiden' }, () => ({ contents: toolModule, loader: 'js' }));
      // As JSON in a string, which is read faster than a script's object.
      build.onLoad({ filter: /[\\/]words\.json$/ }, (file) => (file.path === path.resolve(given.words)
        ? { contents: `export default JSON.parse(${JSON.stringify(JSON.stringify(words))});`, loader: 'js' } : undefined));
    },
  }],
});
const program = bundled.outputFiles.find((file) => file.path.endsWith('.js')).text.trim();
const programMap = JSON.parse(bundled.outputFiles.find((file) => file.path.endsWith('.map')).text);
// Its sources by their place in the tree, wherever the tree is.
programMap.sources = programMap.sources.map((source) => path.relative(options.source, path.resolve(path.dirname(given.output), source)));
delete programMap.sourcesContent;
fs.writeFileSync(`${given.output}.program.map`, `${JSON.stringify(programMap)}\n`);
// The start script imports what it finds before the page is painted from
// the module that defines it, which the program imports too.
const start = (await esbuild.build({ ...minified, entryPoints: [given.start], bundle: true, format: 'iife',
  write: false, logLevel: 'error' })).outputFiles[0].text.trim();
const style = (await esbuild.transform(read(given.style), { ...minified, loader: 'css' })).code.trim();

for (const [part, text] of Object.entries({ style, start, program })) {
  if (/<\/(script|style)/i.test(text)) fail(`the ${part} holds a closing tag and cannot be inlined`);
}

// CSP takes each inline script and style by the base64 of its SHA-256.
const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;
// WebAssembly is compiled from the program's bytes, which needs
// 'wasm-unsafe-eval'. Nothing else is fetched, so every other source is
// 'none'; the site's page fetches its manifest and its worker, and nothing
// more, from its own host.
const policy = (site) => `default-src 'none'; script-src ${hash(start)} ${hash(program)} 'wasm-unsafe-eval'; ` +
  `style-src ${hash(style)}; img-src data:; ${site ? "manifest-src 'self'; worker-src 'self'; " : ''}` +
  "base-uri 'none'; form-action 'none'";

// Each part goes in once, in an order in which none is searched again; a
// function, so that no "$" in a part is taken for a pattern.
function assemble(site) {
  let assembled = page;
  for (const [slot, text] of [['@POLICY@', policy(site)],
    ['@MANIFEST@', site ? '<link rel="manifest" href="manifest.webmanifest">' : ''], ['@STYLE@', style],
    ['@START@', start], ['@WASM@', wasm], ['@PROGRAM@', program]]) {
    const count = assembled.split(slot).length - 1;
    if (count !== 1) fail(`${given.template} holds ${slot} ${count} times, not once`);
    assembled = assembled.replace(slot, () => text);
  }
  return assembled;
}
fs.writeFileSync(given.output, assemble(false));

if (given.site) {
  const site = assemble(true);
  fs.rmSync(given.site, { recursive: true, force: true });
  fs.mkdirSync(given.site, { recursive: true });
  const sizes = [192, 512];
  fs.writeFileSync(path.join(given.site, 'index.html'), site);
  // The icons, drawn by resvg (npm) from the drawing in the tree, go into
  // the manifest as data: URLs, which the page's policy allows already for
  // its images: the page fetches nothing more than its manifest and its
  // worker.
  const { Resvg, initWasm } = await import('@resvg/resvg-wasm');
  const require = createRequire(import.meta.url);
  await initWasm(fs.readFileSync(require.resolve('@resvg/resvg-wasm/index_bg.wasm')));
  const drawing = read(given.icon);
  const icons = Object.fromEntries(sizes.map((size) => [size,
    `data:image/png;base64,${Buffer.from(new Resvg(drawing, { fitTo: { mode: 'width', value: size } }).render().asPng()).toString('base64')}`]));
  // The app: its name, where it starts and what it covers (the site's own
  // folder, wherever it is published), a window of its own in the page's
  // colours, its icons, and the files it opens: .d88 images, in either case.
  const manifest = {
    id: './',
    name: 'imgwiden',
    short_name: 'imgwiden',
    description: 'Widens a 66 word-processor disk image (D88, 35 cylinders, 153008 bytes) to 41 cylinders, in the browser.',
    lang: 'en',
    start_url: './',
    scope: './',
    display: 'standalone',
    background_color: '#ffffff',
    theme_color: '#ffffff',
    icons: [
      ...sizes.map((size) => ({ src: icons[size], sizes: `${size}x${size}`, type: 'image/png', purpose: 'any' })),
      ...sizes.map((size) => ({ src: icons[size], sizes: `${size}x${size}`, type: 'image/png', purpose: 'maskable' })),
    ],
    file_handlers: [{ action: './', accept: { 'application/x-d88': ['.d88', '.D88'] } }],
  };
  fs.writeFileSync(path.join(given.site, 'manifest.webmanifest'), `${JSON.stringify(manifest, null, 2)}\n`);
  const pageHash = crypto.createHash('sha256').update(site, 'utf8').digest('hex').slice(0, 16);
  const worker = read(given.worker);
  if (worker.split('@PAGE_HASH@').length !== 2) fail(`${given.worker} holds @PAGE_HASH@ other than once`);
  fs.writeFileSync(path.join(given.site, 'sw.js'),
    (await esbuild.transform(worker.replace('@PAGE_HASH@', pageHash), { ...minified, loader: 'js' })).code);
}
