// The forge's workflows, which nothing here can run: each is valid against
// the workflow schema (action-validator), runs nothing but the project's own
// scripts (on the forge's Windows and macOS machines too, with the presets
// CMakePresets.json has), pins each action to the commit of a version, and
// asks for no more permission than its jobs need; the tests are written once,
// in ci.yml, which the release calls before it makes anything, and the
// release attests every file its checksums list; and no job that deploys to
// Pages runs for a tag, which the forge's rule for the Pages environment
// refuses. And the release command refuses, before it builds a thing, a tag
// that does not name the version the packages are built with, a release with
// no repository to download from, and a machine that lacks a tool, naming
// the Debian package that gives it.
//   node --test tests/check-workflows.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parse } from 'yaml';

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const folder = path.join(source, '.github', 'workflows');
const files = fs.readdirSync(folder).filter((name) => /\.ya?ml$/.test(name)).sort();
const workflows = Object.fromEntries(files.map((name) => [name, parse(fs.readFileSync(path.join(folder, name), 'utf8'))]));
const validator = path.join(source, 'node_modules', '.bin', 'action-validator');
const version = /^project\(imgwiden VERSION ([0-9.]+) /m.exec(fs.readFileSync(path.join(source, 'CMakeLists.txt'), 'utf8'))[1];

test('there is a workflow for the tests, one for the release and one for the site', () => {
  assert.deepEqual(files, ['ci.yml', 'release.yml', 'site.yml']);
});

// The permissions the forge grants a job's token. The schema that
// action-validator carries predates attestations, which it refuses as
// unknown: each workflow goes to it without that permission's line, and
// every permission's name is checked against this list instead.
const scopes = ['actions', 'artifact-metadata', 'attestations', 'checks', 'contents', 'deployments', 'discussions', 'id-token',
  'issues', 'models', 'packages', 'pages', 'pull-requests', 'repository-projects', 'security-events', 'statuses'];
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'imgwiden-workflows-'));

for (const name of files) {
  test(`${name} is valid against the workflow schema`, () => {
    const text = fs.readFileSync(path.join(folder, name), 'utf8');
    const copy = path.join(scratch, name);
    fs.writeFileSync(copy, text.replace(/^ +attestations: write\n/gm, ''));
    const run = spawnSync(validator, [copy], { encoding: 'utf8' });
    assert.equal(run.status, 0, `${run.stdout}${run.stderr}`);
    for (const { permissions = {} } of [workflows[name], ...Object.values(workflows[name].jobs)]) {
      for (const [scope, level] of Object.entries(permissions)) {
        assert.ok(scopes.includes(scope) && ['read', 'write', 'none'].includes(level), `${name}: no permission ${scope}: ${level}`);
      }
    }
  });

  // A job that calls another workflow has no steps of its own.
  const steps = Object.entries(workflows[name].jobs).flatMap(([job, { steps = [] }]) => steps.map((step) => ({ job, step })));

  test(`${name} runs only the project's own scripts`, () => {
    for (const { job, step } of steps) {
      if (step.run === undefined) continue;
      // Its words plain, or a variable the run is for, quoted: nothing a
      // shell would run besides.
      const script = /^bash (\.ci\/[a-z-]+)(?: (?:[\w./-]+|"\$[A-Z_]+"))*$/.exec(step.run);
      assert.ok(script, `${job}: "${step.run}" is not one of the project's scripts`);
      assert.ok(fs.existsSync(path.join(source, script[1])), `${job}: ${script[1]} is not in the tree`);
    }
  });

  // Read from the text: the parsed workflow has no comments.
  test(`${name} pins every action to a commit, with its version beside it`, () => {
    const lines = fs.readFileSync(path.join(folder, name), 'utf8').split('\n').filter((line) => /^\s*(- )?uses:/.test(line))
      .filter((line) => !/^ {4}uses: \.\/\.github\/workflows\/[\w-]+\.yml$/.test(line));  // a workflow of this tree, called
    assert.equal(lines.length, steps.filter(({ step }) => step.uses).length);
    for (const line of lines) {
      assert.match(line, /^\s*(- )?uses: [\w-]+\/[\w-]+@[0-9a-f]{40} # v\d+\.\d+\.\d+$/,
        `${line.trim()} is not pinned to a commit with its version in a comment`);
    }
  });

  test(`${name} reads the repository and no more, unless a job says why`, () => {
    assert.deepEqual(workflows[name].permissions, { contents: 'read' });
    for (const [job, { permissions = {} }] of Object.entries(workflows[name].jobs)) {
      const granted = Object.entries(permissions).filter(([, level]) => level === 'write').map(([scope]) => scope).sort();
      // Publishing a release needs to write to it; attesting its files, to
      // prove where the attestation comes from and to keep it; the site, to
      // write Pages and to prove where the deployment comes from.
      const needed = steps.filter((step) => step.job === job).flatMap(({ step }) =>
        (step.uses?.startsWith('softprops/action-gh-release@') ? ['contents']
          : step.uses?.startsWith('actions/attest-build-provenance@') ? ['attestations', 'id-token']
            : step.uses?.startsWith('actions/deploy-pages@') ? ['id-token', 'pages'] : []));
      assert.deepEqual(granted, needed.sort(), `${name}: ${job} asks for ${granted}`);
    }
  });
}

// The tests are the jobs of ci.yml, which the release calls: one set, for
// every push and for the release.
test('the release runs the tests of ci.yml, and makes the release only once they pass', () => {
  assert.ok('workflow_call' in workflows['ci.yml'].on, 'ci.yml cannot be called');
  const { jobs } = workflows['release.yml'];
  const calls = Object.entries(jobs).filter(([, job]) => job.uses).map(([job, { uses }]) => [job, uses]);
  assert.deepEqual(calls, [['tests', './.github/workflows/ci.yml']]);
  assert.equal(jobs.release.needs, 'tests', 'the release waits for every machine\'s tests');
  assert.deepEqual(Object.keys(jobs).sort(), ['release', 'tests'], 'release.yml runs tests of its own');
  assert.deepEqual(workflows['ci.yml'].jobs.test.steps.filter((step) => step.run).map((step) => step.run), ['bash .ci/run']);
});

test('the release is made by its command, from the tag, then attested and published', () => {
  const { release } = workflows['release.yml'].jobs;
  assert.deepEqual(release.steps.filter((step) => step.run).map((step) => step.run),
    ['bash .ci/install', 'bash .ci/release --tag "$GITHUB_REF_NAME" dist']);
  const at = (action) => release.steps.findIndex((step) => step.uses?.startsWith(`${action}@`));
  const made = release.steps.findIndex((step) => step.run?.startsWith('bash .ci/release '));
  // Every file SHA256SUMS lists, attested after it is made and before anyone
  // can download it.
  assert.ok(made < at('actions/attest-build-provenance') && at('actions/attest-build-provenance') < at('softprops/action-gh-release'),
    'the release is attested between its making and its publishing');
  assert.deepEqual(release.steps[at('actions/attest-build-provenance')].with, { 'subject-checksums': 'dist/SHA256SUMS' });
  assert.deepEqual(release.steps[at('softprops/action-gh-release')].with.files.trim().split('\n'),
    ['dist/*.zip', 'dist/*.tar.gz', 'dist/*.sha256', 'dist/imgwiden.json', 'dist/*.yaml', 'dist/SHA256SUMS']);
  // What the release step is given is what the release command reads.
  const command = fs.readFileSync(path.join(source, '.ci', 'release'), 'utf8');
  for (const name of Object.keys(release.steps[made].env ?? {})) {
    assert.ok(command.includes(`\${${name}`) || command.includes(`$${name}`), `.ci/release reads no ${name}`);
  }
  assert.deepEqual(Object.keys(release.steps[made].env).sort(),
    ['IMGWIDEN_SIGNING_CERTIFICATE', 'IMGWIDEN_SIGNING_PASSWORD', 'IMGWIDEN_SIGNING_TIMESTAMP_URL']);
});

// The package list is .ci/packages; the release's notes send a user to the
// READMEs' tables, which name each package it makes, and no other.
test('the release\'s notes point to the READMEs\' tables, which name every package the release makes', () => {
  const body = workflows['release.yml'].jobs.release.steps.find((step) => step.uses?.startsWith('softprops/action-gh-release@')).with.body;
  const made = fs.readFileSync(path.join(source, '.ci', 'packages'), 'utf8').split('\n').filter((line) => line && !line.startsWith('#'))
    .map((line) => `imgwiden-${version}-${line.split(/\s+/)[1]}`).sort();
  for (const [readme, section] of [['README.md', 'getting-it'], ['README.ja.md', '入手する']]) {
    assert.ok(body.includes(`/${readme}#${section})`), `the notes do not point to ${readme}#${section}`);
    const text = fs.readFileSync(path.join(source, readme), 'utf8');
    assert.ok(text.includes(`\n## ${section === 'getting-it' ? 'Getting it' : section}\n`), `${readme} has no section ${section}`);
    const rows = [...text.matchAll(/^\| `(imgwiden-[^`]+)` \|/gm)].map(([, name]) => name).sort();
    assert.deepEqual(rows, made, `${readme}'s table`);
  }
  assert.doesNotMatch(body, /imgwiden-\*?-?(windows|linux|web)/, 'the notes list the packages again');
});

// The presets a script builds and tests with, as it names them: each
// "cmake --preset NAME", "ctest --preset NAME" and each build of a list
// (builds=(NAME), builds+=(NAME)) that it tests with NAME, NAME-932 and
// NAME-1252.
function presetsOf(script) {
  const text = fs.readFileSync(path.join(source, script), 'utf8');
  const configure = new Set();
  const tests = new Set();
  for (const [, tool, name] of text.matchAll(/\b(cmake|ctest) --preset ([\w-]+)/g)) (tool === 'ctest' ? tests : configure).add(name);
  for (const [, name] of text.matchAll(/\bbuilds\+?=\(([\w-]+)\)/g)) {
    configure.add(name);
    for (const test of [name, `${name}-932`, `${name}-1252`]) tests.add(test);
  }
  return { configure: [...configure].sort(), tests: [...tests].sort() };
}

// What Debian only emulates runs on the forge's own machines, beside the
// Debian job and before a release: each job on a runner named by its image,
// running a script of the project's own that builds and tests with the
// presets CMakePresets.json has.
test('the tests run on the forge\'s Windows and macOS machines too, with the project\'s presets', () => {
  const presets = JSON.parse(fs.readFileSync(path.join(source, 'CMakePresets.json'), 'utf8'));
  const names = (list) => new Set(presets[list].map((preset) => preset.name));
  const [configurePresets, buildPresets, testPresets] = ['configurePresets', 'buildPresets', 'testPresets'].map(names);
  const machines = {
    windows: { image: 'windows-2025', script: '.ci/run-windows', configure: ['mingw-windows', 'msvc'] },
    macos: { image: 'macos-15', script: '.ci/run-macos', configure: ['macos'] },
  };
  for (const name of ['ci.yml']) {
    for (const [job, machine] of Object.entries(machines)) {
      const { [job]: found } = workflows[name].jobs;
      assert.ok(found, `${name} has no ${job} job`);
      assert.equal(found['runs-on'], machine.image, `${name}: ${job}`);
      assert.deepEqual(found.steps.filter((step) => step.run).map((step) => step.run), [`bash ${machine.script}`], `${name}: ${job}`);
      assert.ok(found.steps.some((step) => step.uses?.startsWith('actions/checkout@')), `${name}: ${job} checks nothing out`);
      // On Windows, "bash" would otherwise be whatever the PATH finds first.
      if (job === 'windows') assert.equal(found.defaults?.run?.shell, 'bash', `${name}: ${job} runs its steps in Git's bash`);
    }
  }
  for (const machine of Object.values(machines)) {
    const used = presetsOf(machine.script);
    assert.deepEqual(used.configure, machine.configure, machine.script);
    for (const preset of used.configure) {
      assert.ok(configurePresets.has(preset) && buildPresets.has(preset), `${machine.script}: no configure and build preset ${preset}`);
    }
    for (const preset of used.tests) assert.ok(testPresets.has(preset), `${machine.script}: no test preset ${preset}`);
  }
});

test('the site is the page of the release\'s tag, made by the release command once the release has succeeded', () => {
  const site = workflows['site.yml'];
  assert.deepEqual(site.on, { workflow_run: { workflows: [workflows['release.yml'].name], types: ['completed'] } });
  const { build, deploy } = site.jobs;
  assert.match(build.if, /github\.event\.workflow_run\.conclusion == 'success'/);
  assert.equal(build.env.TAG, '${{ github.event.workflow_run.head_branch }}');
  const checkout = build.steps.find((step) => step.uses?.startsWith('actions/checkout@'));
  assert.equal(checkout.with.ref, '${{ github.event.workflow_run.head_sha }}', 'the site is built from another commit than the tag\'s');
  assert.deepEqual(build.steps.filter((step) => step.run).map((step) => step.run),
    ['bash .ci/install', 'bash .ci/release --tag "$TAG" dist']);
  assert.equal(build.steps.find((step) => step.uses?.startsWith('actions/upload-pages-artifact@')).with.path, 'dist/site');
  assert.equal(deploy.needs, 'build');
  assert.equal(deploy.environment.name, 'github-pages');
});

// The forge's Pages environment allows deployments from the default branch
// only: a job that deploys for a tag is refused, and the site stays dead.
test('no job that deploys to Pages runs for a tag', () => {
  const deploying = [];
  for (const name of files) {
    const triggers = workflows[name].on;
    for (const [job, { steps = [], environment }] of Object.entries(workflows[name].jobs)) {
      const deploys = steps.some((step) => step.uses?.startsWith('actions/deploy-pages@')) ||
        [environment, environment?.name].includes('github-pages');
      if (!deploys) continue;
      deploying.push(`${name}: ${job}`);
      // Run for another workflow's end, it runs on the default branch.
      assert.deepEqual(Object.keys(triggers), ['workflow_run'], `${name}: ${job} deploys to Pages for ${Object.keys(triggers)}`);
    }
  }
  assert.deepEqual(deploying, ['site.yml: deploy']);
});

// A folder of this machine's commands, as the PATH finds them, less those
// named: a machine without them.
function pathWithout(...lacking) {
  const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'imgwiden-path-'));
  for (const folder of process.env.PATH.split(':')) {
    if (!fs.existsSync(folder)) continue;
    for (const command of fs.readdirSync(folder)) {
      const link = path.join(bin, command);
      if (!lacking.includes(command) && !fs.existsSync(link)) fs.symlinkSync(path.join(folder, command), link);
    }
  }
  return bin;
}

// What the release command turns away before it clones or builds a thing,
// each with what it says; the checks come in this order, so each row has
// what the rows above it lack.
const refusals = [
  { what: 'a tag that names another version', args: ['--tag', `v${version}.9`],
    says: new RegExp(`the tag v${version}\\.9 does not name version ${version}`) },
  { what: 'no repository for the manifests to download from', env: { GITHUB_REPOSITORY: '' },
    says: /name it as GITHUB_REPOSITORY=OWNER\/NAME/ },
  { what: 'a repository that is no OWNER/NAME', env: { GITHUB_REPOSITORY: 'someone' }, says: /not someone/ },
  { what: 'a certificate with no time-stamp server', env: { IMGWIDEN_SIGNING_CERTIFICATE: 'AAAA' },
    says: /give IMGWIDEN_SIGNING_TIMESTAMP_URL/ },
  { what: 'a machine without MinGW-w64', lacking: ['x86_64-w64-mingw32-g++', 'i686-w64-mingw32-windres'],
    says: /x86_64-w64-mingw32-g\+\+, from the Debian package g\+\+-mingw-w64-x86-64\n.*i686-w64-mingw32-windres, from the Debian package binutils-mingw-w64-i686\n.*bash \.ci\/install installs it all/s },
  { what: 'a certificate, on a machine without osslsigncode', lacking: ['osslsigncode'],
    env: { IMGWIDEN_SIGNING_CERTIFICATE: 'AAAA', IMGWIDEN_SIGNING_TIMESTAMP_URL: 'http://127.0.0.1:9/' },
    says: /^ {2}osslsigncode, from the Debian package osslsigncode\n.*bash \.ci\/install/ms },
];
for (const { what, args = [], env = {}, lacking = [], says } of refusals) {
  test(`the release command refuses ${what}, and builds nothing`, () => {
    const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'imgwiden-release-')), 'dist');
    const run = spawnSync('/bin/bash', [path.join(source, '.ci', 'release'), ...args, out], {
      encoding: 'utf8',
      env: {
        ...process.env, GITHUB_REPOSITORY: 'someone/imgwiden', IMGWIDEN_SIGNING_CERTIFICATE: '', ...env,
        ...(lacking.length > 0 ? { PATH: pathWithout(...lacking) } : {}),
      },
    });
    assert.equal(run.status, 1, run.stdout + run.stderr);
    assert.match(run.stderr, says);
    assert.doesNotMatch(run.stdout, /release: (building|making)/);
    assert.equal(fs.existsSync(out), false);
  });
}
