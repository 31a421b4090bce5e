// The forge's workflows, which nothing here can run: each is valid against
// the workflow schema (action-validator), runs nothing but the project's own
// scripts (on the forge's Windows and macOS machines too, with the presets
// CMakePresets.json has), pins each action to the commit of a version, and asks for no more
// permission than its jobs need; and no job that deploys to Pages runs for a
// tag, which the forge's rule for the Pages environment refuses. And the
// release command refuses a tag that does not name the version the packages
// are built with, before it builds a thing.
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

test('there is a workflow for the tests, one for the release and one for the site', () => {
  assert.deepEqual(files, ['ci.yml', 'release.yml', 'site.yml']);
});

for (const name of files) {
  test(`${name} is valid against the workflow schema`, () => {
    const run = spawnSync(validator, [path.join(folder, name)], { encoding: 'utf8' });
    assert.equal(run.status, 0, `${run.stdout}${run.stderr}`);
  });

  const steps = Object.entries(workflows[name].jobs).flatMap(([job, { steps }]) => steps.map((step) => ({ job, step })));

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
    const lines = fs.readFileSync(path.join(folder, name), 'utf8').split('\n').filter((line) => /^\s*(- )?uses:/.test(line));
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
      // Publishing a release needs to write to it; the site, to write Pages
      // and to prove where the deployment comes from.
      const needed = steps.filter((step) => step.job === job).flatMap(({ step }) =>
        (step.uses?.startsWith('softprops/action-gh-release@') ? ['contents']
          : step.uses?.startsWith('actions/deploy-pages@') ? ['id-token', 'pages'] : []));
      assert.deepEqual(granted, needed.sort(), `${name}: ${job} asks for ${granted}`);
    }
  });
}

test('the release is made by its command, from the tag, after the tests, and published', () => {
  const { jobs } = workflows['release.yml'];
  const runs = (job) => jobs[job].steps.filter((step) => step.run).map((step) => step.run);
  assert.deepEqual(runs('test'), ['bash .ci/run']);
  assert.deepEqual(runs('release'), ['bash .ci/install', 'bash .ci/release --tag "$GITHUB_REF_NAME" dist']);
  assert.deepEqual(jobs.release.needs, ['test', 'windows', 'macos'], 'the release waits for every machine\'s tests');
  const uses = Object.fromEntries(jobs.release.steps.filter((step) => step.uses).map((step) => [step.uses.split('@')[0], step.with]));
  assert.deepEqual(uses['softprops/action-gh-release'].files.trim().split('\n'),
    ['dist/*.zip', 'dist/*.tar.gz', 'dist/*.sha256', 'dist/SHA256SUMS']);
  assert.deepEqual(workflows['ci.yml'].jobs.test.steps.filter((step) => step.run).map((step) => step.run), ['bash .ci/run']);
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
  for (const name of ['ci.yml', 'release.yml']) {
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
    for (const [job, { steps, environment }] of Object.entries(workflows[name].jobs)) {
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

test('the release command refuses a tag that names another version, and builds nothing', () => {
  const version = /^project\(imgwiden VERSION ([0-9.]+) /m.exec(fs.readFileSync(path.join(source, 'CMakeLists.txt'), 'utf8'))[1];
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'imgwiden-release-')), 'dist');
  const run = spawnSync('bash', [path.join(source, '.ci', 'release'), '--tag', `v${version}.9`, out], { encoding: 'utf8' });
  assert.equal(run.status, 1);
  assert.match(run.stderr, new RegExp(`the tag v${version}\\.9 does not name version ${version}`));
  assert.equal(fs.existsSync(out), false);
});
