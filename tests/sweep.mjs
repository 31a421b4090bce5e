// The sweep of one-line changes: each row of tests/sweep.tsv changes one
// piece of the safety code (a flag, a comparison, a sync, an early return)
// in a copy of the tree, builds the leg that runs it, and runs that leg's
// tests, the ones the row names first and then, if none of them failed,
// every one. A change the tests notice is caught; one they do not is a
// survivor, which the table must explain: equivalent (nothing a user could
// meet changes, and why), or windows-only (what only a real Windows shows).
// Any other survivor is open: a test is missing. Not part of CI: it builds
// and tests the tree once for every row, which takes an hour or two.
//   node tests/sweep.mjs [--leg native|windows|web] [ID...]
//   node tests/sweep.mjs --check    (only that each row's text is in its file, once)
// Needs what tests/run-all needs for those legs. Prints a line for each row
// and the figures at the end; exits 1 if a row the table says is caught
// survived, a row's text is no longer in its file, or its change does not
// build.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const checkOnly = args.includes('--check');
if (checkOnly) args.splice(args.indexOf('--check'), 1);
const legOption = args.indexOf('--leg');
const onlyLeg = legOption === -1 ? null : args.splice(legOption, 2)[1];
const onlyIds = new Set(args);

// The table: id, leg, file, text, replacement, tests tried first (a
// regular expression of test names), and the verdict expected. In text and
// replacement, \n stands for a line end, \r for a carriage return, \t for a
// tab and \\ for a backslash.
const unescape = (field) => field.replace(/\\(.)/g, (escape, what) => ({ n: '\n', r: '\r', t: '\t' })[what] ?? what);
const rows = fs.readFileSync(path.join(source, 'tests', 'sweep.tsv'), 'utf8').split('\n')
  .filter((line) => line.trim() !== '' && !line.startsWith('#'))
  .map((line) => {
    const [id, leg, file, text, replacement, first, verdict] = line.split('\t');
    return { id, leg, file, text: unescape(text), replacement: unescape(replacement), first, verdict };
  })
  .filter((row) => (!onlyLeg || row.leg === onlyLeg) && (onlyIds.size === 0 || onlyIds.has(row.id)));

// A file is changed as text: UTF-8, or, where it is not, byte for byte,
// which the rows' ASCII text matches.
const encodingOf = (bytes) => {
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return 'utf8';
  } catch (error) {
    return 'latin1';
  }
};
const readText = (file) => {
  const bytes = fs.readFileSync(file);
  const encoding = encodingOf(bytes);
  return { text: bytes.toString(encoding), encoding };
};

// A row whose text is not in its file once would change nothing, or the
// wrong thing: the table has fallen behind the code.
const stale = rows.filter((row) => readText(path.join(source, row.file)).text.split(row.text).length !== 2);
if (checkOnly) {
  for (const row of stale) console.log(`stale: ${row.id}: its text is not in ${row.file} once`);
  console.log(`${rows.length - stale.length} of ${rows.length} rows apply`);
  process.exit(stale.length === 0 ? 0 : 1);
}

// A copy of the tree as it stands, uncommitted changes included, with
// builds of its own that stay between runs.
const work = process.env.IMGWIDEN_SWEEP_DIR || path.join(os.tmpdir(), 'imgwiden-sweep');
fs.mkdirSync(work, { recursive: true });
const tracked = execFileSync('git', ['ls-files', '-z'], { cwd: source, encoding: 'utf8' }).split('\0').filter(Boolean);
for (const file of tracked) {
  const from = path.join(source, file);
  if (!fs.existsSync(from)) continue;
  fs.mkdirSync(path.dirname(path.join(work, file)), { recursive: true });
  fs.copyFileSync(from, path.join(work, file));
}
// Linked anew each time: a copy left by a tree elsewhere links to that one's.
for (const name of ['node_modules', '.git']) {  // the packages take their time from the history
  fs.rmSync(path.join(work, name), { force: true });
  fs.symlinkSync(path.join(source, name), path.join(work, name));
}

const wine = {
  WINEPREFIX: path.join(work, 'build-mingw', 'wineprefix'), WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=',
};
const run = (command, commandArgs, extra = {}) => spawnSync(command, commandArgs, {
  cwd: work, encoding: 'utf8', env: { ...process.env, ...extra }, maxBuffer: 1 << 30,
});
const must = (command, commandArgs, extra) => {
  const done = run(command, commandArgs, extra);
  if (done.status !== 0) throw new Error(`${command} ${commandArgs.join(' ')} failed:\n${done.stdout}${done.stderr}`);
};

// How each leg is built and tested: the builds it needs, and the test runs
// that make up the leg, each as (command, arguments, environment).
const legs = {
  native: {
    builds: ['default'],
    // Not the check of this table, which a changed copy fails by design.
    tests: (filter) => [['ctest', ['--preset', 'default', '--timeout', '600', '-E', '^sweep-table$', ...filter]]],
  },
  windows: {
    builds: ['default', 'mingw'],
    prepare: () => {
      fs.mkdirSync(wine.WINEPREFIX, { recursive: true });
      // Started once and left running: it keeps nothing of the sweep's open.
      spawnSync('wineserver', ['-p'], { env: { ...process.env, ...wine }, stdio: 'ignore' });
      spawnSync('/usr/lib/wine/wine64', ['wineboot', '--init'], { env: { ...process.env, ...wine }, stdio: 'ignore' });
    },
    tests: (filter) => ['wine-932', 'wine-1252', 'mingw-932'].map((preset) => ['ctest', ['--preset', preset, '--timeout', '600', ...filter], wine]),
  },
  web: {
    builds: ['default', 'web'],
    // The page is tested as its package holds it.
    afterBuild: () => {
      const done = spawnSync('cpack', ['--config', 'CPackConfig.cmake'], { cwd: path.join(work, 'build-web'), encoding: 'utf8' });
      if (done.status !== 0) throw new Error(`cpack failed:\n${done.stdout}${done.stderr}`);
    },
    tests: (filter) => {
      const environment = {
        IMGWIDEN_PAGE_PACKAGE: path.join(work, 'build-web', 'imgwiden-1.0-web.zip'),
        IMGWIDEN_NATIVE_TOOL: path.join(work, 'build', 'imgwiden'),
        IMGWIDEN_SAMPLE: path.join(work, 'build', 'sample.d88'),
        IMGWIDEN_SCREENSHOTS: path.join(work, 'build-web'),
        IMGWIDEN_CMAKE: 'cmake',
      };
      const pattern = filter.length ? ['--test-name-pattern', filter[1]] : [];
      return [
        ['node', ['--test', ...pattern, 'tests/web/page.test.mjs'], environment],
        ['xvfb-run', ['-a', 'node', '--test', ...pattern, 'tests/web/webkit.test.mjs'], environment],
        ['xvfb-run', ['-a', '-s', '-screen 0 1280x1024x24', 'node', '--test', ...pattern, 'tests/web/folder.test.mjs'], environment],
        ['xvfb-run', ['-a', '-s', '-screen 0 1280x1024x24', 'node', '--test', ...pattern, 'tests/web/app.test.mjs'],
          { ...environment, IMGWIDEN_SITE: path.join(work, 'build-web', 'site') }],
      ];
    },
  },
};
function build(leg) {
  for (const preset of legs[leg].builds) {
    if (!fs.existsSync(path.join(work, preset === 'default' ? 'build' : `build-${preset}`, 'CMakeCache.txt'))) {
      must('cmake', ['--preset', preset]);
    }
    const done = run('cmake', ['--build', '--preset', preset, '--parallel']);
    if (done.status !== 0) return false;
  }
  legs[leg].afterBuild?.();
  return true;
}

// The tests of the leg that failed, by name; with `first`, only those
// named by it (a regular expression) are run.
function failures(leg, first) {
  const failed = [];
  // A preset that holds none of the tests named is no failure.
  for (const [command, commandArgs, extra] of legs[leg].tests(first ? ['-R', first, '--no-tests=ignore'] : [])) {
    const done = run(command, commandArgs, extra);
    const output = `${done.stdout}${done.stderr}`;
    if (done.status === 0) continue;
    // ctest's list of failed tests; node's failed subtests.
    const named = [...output.matchAll(/^\s+\d+ - (\S+) \((?:Failed|Timeout)\)/gm),
      ...output.matchAll(/^ {4}not ok \d+ - (.*)$/gm)].map((match) => match[1]);
    failed.push(...(named.length ? named : [`${command} failed (${done.status})`]));
  }
  return failed;
}

const results = [];
const prepared = new Set();
for (const row of rows) {
  if (!prepared.has(row.leg)) {
    if (!build(row.leg)) throw new Error(`the ${row.leg} leg does not build unchanged`);
    legs[row.leg].prepare?.();
    // A test that fails unchanged would take every change for caught.
    const failing = failures(row.leg, null);
    if (failing.length) throw new Error(`the ${row.leg} leg fails unchanged: ${failing.join(', ')}`);
    prepared.add(row.leg);
  }
  const file = path.join(work, row.file);
  const { text: original, encoding } = readText(file);
  const count = original.split(row.text).length - 1;
  let outcome;
  let caughtBy = [];
  if (count !== 1) {
    outcome = 'stale';
  } else {
    fs.writeFileSync(file, original.replace(row.text, () => row.replacement), encoding);
    try {
      // A change that does not build tests nothing: the row is to change
      // what the program does, not whether it compiles.
      if (!build(row.leg)) {
        outcome = 'unbuilt';
      } else {
        caughtBy = failures(row.leg, row.first);
        if (caughtBy.length === 0) caughtBy = failures(row.leg, null);
        outcome = caughtBy.length ? 'caught' : 'survived';
      }
    } finally {
      fs.writeFileSync(file, original, encoding);
    }
  }
  const expected = row.verdict.split(':')[0];
  if (outcome === 'unbuilt') build(row.leg);  // the copy builds again
  const agrees = outcome === 'caught' ? expected === 'caught' : outcome === 'survived' && expected !== 'caught';
  results.push({ ...row, outcome, agrees });
  console.log(`${agrees ? 'as recorded' : 'NOT AS RECORDED'}  ${row.id} (${row.leg}) ${outcome}` +
    `${outcome === 'caught' ? ` by ${caughtBy.slice(0, 3).join(', ')}` : ''}; recorded: ${row.verdict}`);
}
for (const leg of prepared) build(leg);  // the copy unchanged again

const count = (predicate) => results.filter(predicate).length;
const survived = results.filter((result) => result.outcome === 'survived');
console.log(`\nmade ${results.length}, caught ${count((result) => result.outcome === 'caught')}, survived ${survived.length}` +
  ` (equivalent ${survived.filter((result) => result.verdict.startsWith('equivalent')).length},` +
  ` windows-only ${survived.filter((result) => result.verdict.startsWith('windows-only')).length},` +
  ` open ${survived.filter((result) => result.verdict.startsWith('caught')).length})` +
  `${count((result) => result.outcome === 'stale') ? `, stale ${count((result) => result.outcome === 'stale')}` : ''}` +
  `${count((result) => result.outcome === 'unbuilt') ? `, unbuilt ${count((result) => result.outcome === 'unbuilt')}` : ''}`);
for (const leg of Object.keys(legs)) {
  const mine = results.filter((result) => result.leg === leg);
  if (mine.length) {
    console.log(`  ${leg}: made ${mine.length}, caught ${mine.filter((result) => result.outcome === 'caught').length}`);
  }
}
process.exit(results.every((result) => result.agrees) ? 0 : 1);
