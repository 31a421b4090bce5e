// The manifests that winget and Scoop install the Windows zips from
// (.ci/package-managers.mjs): each holds what its format requires, as the
// formats' schemas say (Scoop's schema.json; winget's manifest schemas
// 1.28.0, the version its community repository takes), and what the zips
// hold: each zip's address, checksum and top folder, and every program in
// it, each with its command, however many programs a zip holds. The zips are
// read here with unzip, not with what the writer reads them with.
// Made from zips made here, as the packages are packed; and, with
// IMGWIDEN_RELEASE naming a release's folder (tests/rebuild-and-compare
// does), those of a real release, which SHA256SUMS must cover.
//   node --test tests/check-package-managers.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parse } from 'yaml';

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const writer = path.join(source, '.ci', 'package-managers.mjs');
const version = /^project\(imgwiden VERSION ([0-9.]+) /m.exec(fs.readFileSync(path.join(source, 'CMakeLists.txt'), 'utf8'))[1];

// What each format's schema requires and allows, with the patterns of the
// fields the manifests fill.
const sha256 = /^[A-Fa-f0-9]{64}$/;
const url = /^[Hh][Tt][Tt][Pp][Ss]?:\/\/.+$/;
const scoop = {
  required: ['version', 'homepage', 'license'],
  allowed: ['$schema', '##', 'architecture', 'autoupdate', 'bin', 'persist', 'checkver', 'depends', 'description', 'env_add_path',
    'env_set', 'extract_dir', 'extract_to', 'hash', 'homepage', 'innosetup', 'installer', 'license', 'notes', 'post_install',
    'post_uninstall', 'pre_install', 'pre_uninstall', 'psmodule', 'shortcuts', 'suggest', 'uninstaller', 'url', 'version'],
  architecture: ['bin', 'checkver', 'extract_dir', 'hash', 'installer', 'post_install', 'pre_install', 'shortcuts', 'uninstaller', 'url'],
  autoupdate: ['architecture', 'extract_dir', 'hash', 'note', 'url'],
  autoupdateArchitecture: ['extract_dir', 'url', 'hash'],
  version: /^[\w.\-+_]+$/,
};
const winget = {
  manifestVersion: '1.28.0',
  identifier: /^[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}$/,
  packageVersion: /^[^\\/:*?"<>|\x01-\x1f]+$/,
  localeName: /^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$/,
  version: { required: ['PackageIdentifier', 'PackageVersion', 'DefaultLocale', 'ManifestType', 'ManifestVersion'] },
  installer: {
    required: ['PackageIdentifier', 'PackageVersion', 'Installers', 'ManifestType', 'ManifestVersion'],
    installer: ['Architecture', 'InstallerUrl', 'InstallerSha256'],
    types: ['msix', 'msi', 'appx', 'exe', 'zip', 'inno', 'nullsoft', 'wix', 'burn', 'pwa', 'portable', 'font'],
    architectures: ['x86', 'x64', 'arm', 'arm64', 'neutral'],
  },
  defaultLocale: {
    required: ['PackageIdentifier', 'PackageVersion', 'PackageLocale', 'Publisher', 'PackageName', 'License', 'ShortDescription',
      'ManifestType', 'ManifestVersion'],
  },
  locale: { required: ['PackageIdentifier', 'PackageVersion', 'PackageLocale', 'ManifestType', 'ManifestVersion'] },
  // The fields of a locale; Moniker is the default locale's alone.
  localeFields: ['PackageIdentifier', 'PackageVersion', 'PackageLocale', 'Publisher', 'PublisherUrl', 'PublisherSupportUrl',
    'PrivacyUrl', 'Author', 'PackageName', 'PackageUrl', 'License', 'LicenseUrl', 'Copyright', 'CopyrightUrl', 'ShortDescription',
    'Description', 'Tags', 'Agreements', 'ReleaseNotes', 'ReleaseNotesUrl', 'PurchaseUrl', 'InstallationNotes', 'Documentations',
    'Icons', 'ManifestType', 'ManifestVersion'],
  lengths: { Publisher: [2, 256], PackageName: [2, 256], License: [3, 512], ShortDescription: [3, 256], Description: [3, 10000] },
};

function hasAll(object, fields, what) {
  for (const field of fields) assert.ok(object?.[field] !== undefined && object[field] !== null, `${what} lacks ${field}`);
}
function allowsOnly(object, fields, what) {
  for (const field of Object.keys(object)) assert.ok(fields.includes(field), `${what} has ${field}, which its schema has not`);
}

// A zip as a user receives it: its architecture, checksum, top folder and
// the programs in it, read by unzip.
function zipFacts(zip) {
  const file = path.basename(zip);
  const [, arch] = /-windows-(x64|x86)\.zip$/.exec(file);
  const list = spawnSync('unzip', ['-Z1', zip], { encoding: 'utf8' });
  assert.equal(list.status, 0, list.stderr);
  const top = file.replace(/\.zip$/, '');
  return {
    file, arch, top,
    sha256: crypto.createHash('sha256').update(fs.readFileSync(zip)).digest('hex'),
    programs: list.stdout.split('\n').filter((member) => member.endsWith('.exe')).map((member) => member.slice(top.length + 1)).sort(),
  };
}

// The manifests in `folder` against the zips they are for, from `repository`.
function checkManifests(folder, zips, repository) {
  const facts = zips.map(zipFacts);
  const [owner] = repository.split('/');
  const byArch = (scoopArch) => facts.find(({ arch }) => ({ '64bit': 'x64', '32bit': 'x86' })[scoopArch] === arch);
  const download = (file) => `https://github.com/${repository}/releases/download/v${version}/${file}`;

  // Scoop.
  const app = JSON.parse(fs.readFileSync(path.join(folder, 'imgwiden.json'), 'utf8'));
  hasAll(app, scoop.required, 'imgwiden.json');
  allowsOnly(app, scoop.allowed, 'imgwiden.json');
  assert.equal(app.version, version);
  assert.match(app.version, scoop.version);
  assert.equal(app.homepage, `https://github.com/${repository}`);
  assert.deepEqual(Object.keys(app.architecture).sort(), ['32bit', '64bit']);
  for (const [arch, entry] of Object.entries(app.architecture)) {
    const zip = byArch(arch);
    allowsOnly(entry, scoop.architecture, `imgwiden.json's ${arch}`);
    hasAll(entry, ['url', 'hash'], `imgwiden.json's ${arch}`);  // no url at the top: each architecture has its own
    assert.deepEqual(entry, { url: download(zip.file), hash: zip.sha256, extract_dir: zip.top }, `imgwiden.json's ${arch}`);
  }
  // Every program of the zip on the PATH, by its name.
  assert.deepEqual([...app.bin].sort(), facts[0].programs.map((program) => program.replace(/\//g, '\\')));
  assert.deepEqual(app.checkver, { github: `https://github.com/${repository}` });
  allowsOnly(app.autoupdate, scoop.autoupdate, 'imgwiden.json\'s autoupdate');
  for (const [arch, entry] of Object.entries(app.autoupdate.architecture)) {
    allowsOnly(entry, scoop.autoupdateArchitecture, `imgwiden.json's autoupdate for ${arch}`);
    // Next version's manifest, written from this one's: the same names.
    const zip = byArch(arch);
    assert.equal(entry.url.replaceAll('$version', version), download(zip.file));
    assert.equal(entry.extract_dir.replaceAll('$version', version), zip.top);
  }
  assert.deepEqual(app.autoupdate.hash, { url: '$url.sha256' });

  // winget: one manifest of each kind, of one package and version.
  const id = `${owner}.imgwiden`;
  const read = (file) => parse(fs.readFileSync(path.join(folder, file), 'utf8'));
  const manifests = {
    version: read(`${id}.yaml`),
    installer: read(`${id}.installer.yaml`),
    defaultLocale: read(`${id}.locale.en-US.yaml`),
    locale: read(`${id}.locale.ja-JP.yaml`),
  };
  for (const [type, manifest] of Object.entries(manifests)) {
    hasAll(manifest, winget[type].required, `the winget ${type} manifest`);
    assert.equal(manifest.ManifestType, type);
    assert.equal(manifest.ManifestVersion, winget.manifestVersion);
    assert.equal(manifest.PackageIdentifier, id);
    assert.match(manifest.PackageIdentifier, winget.identifier);
    assert.equal(manifest.PackageVersion, version, `the ${type} manifest's version is ${manifest.PackageVersion}`);
    assert.match(manifest.PackageVersion, winget.packageVersion);
    for (const [field, [least, most]] of Object.entries(winget.lengths)) {
      if (manifest[field] === undefined) continue;
      assert.ok(manifest[field].length >= least && manifest[field].length <= most, `${type}: ${field} is ${manifest[field].length} long`);
    }
    for (const field of Object.keys(manifest).filter((key) => key.endsWith('Url'))) assert.match(manifest[field], url);
  }
  assert.equal(manifests.version.DefaultLocale, manifests.defaultLocale.PackageLocale);
  assert.equal(manifests.defaultLocale.PackageLocale, 'en-US');
  assert.equal(manifests.locale.PackageLocale, 'ja-JP');
  allowsOnly(manifests.defaultLocale, [...winget.localeFields, 'Moniker'], 'the default locale');
  allowsOnly(manifests.locale, winget.localeFields, 'the ja-JP locale');
  for (const locale of [manifests.defaultLocale, manifests.locale]) assert.match(locale.PackageLocale, winget.localeName);

  const { installer } = manifests;
  assert.equal(installer.InstallerType, 'zip');
  assert.equal(installer.NestedInstallerType, 'portable');
  assert.ok(winget.installer.types.includes(installer.InstallerType));
  assert.deepEqual(installer.Installers.map(({ Architecture }) => Architecture).sort(), facts.map(({ arch }) => arch).sort());
  for (const entry of installer.Installers) {
    hasAll(entry, winget.installer.installer, `the ${entry.Architecture} installer`);
    assert.ok(winget.installer.architectures.includes(entry.Architecture));
    const zip = facts.find(({ arch }) => arch === entry.Architecture);
    assert.equal(entry.InstallerUrl, download(zip.file));
    assert.match(entry.InstallerSha256, sha256);
    assert.equal(entry.InstallerSha256.toLowerCase(), zip.sha256, `the ${entry.Architecture} installer's checksum`);
    // Each program of that zip, as a portable program with its command.
    assert.deepEqual(entry.NestedInstallerFiles, zip.programs.map((program) => ({
      RelativeFilePath: `${zip.top}\\${program.replace(/\//g, '\\')}`,
      PortableCommandAlias: path.posix.basename(program, '.exe'),
    })), `the ${entry.Architecture} installer's programs`);
    for (const { PortableCommandAlias } of entry.NestedInstallerFiles) assert.ok(PortableCommandAlias.length <= 40);
  }
}

// Two zips as the packages are packed (cmake -E tar, as
// cmake/reproducible-package.cmake packs them), each under its top folder,
// with these files; each program's bytes are its architecture's own.
function makeZips(folder, files) {
  return ['x64', 'x86'].map((arch) => {
    const top = `imgwiden-${version}-windows-${arch}`;
    const stage = fs.mkdtempSync(path.join(os.tmpdir(), 'imgwiden-stage-'));
    for (const file of files) {
      fs.mkdirSync(path.dirname(path.join(stage, top, file)), { recursive: true });
      fs.writeFileSync(path.join(stage, top, file), `${arch} ${file}\r\n\x1a\xff`);
    }
    const zip = path.join(folder, `${top}.zip`);
    const pack = spawnSync(process.env.IMGWIDEN_CMAKE ?? 'cmake', ['-E', 'tar', 'cf', zip, '--format=zip', top], { cwd: stage, encoding: 'utf8' });
    assert.equal(pack.status, 0, pack.stderr);
    return zip;
  });
}

function write(zips, repository = 'someone/imgwiden') {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'imgwiden-manifests-'));
  const run = spawnSync('node', [writer, '--repository', repository, '--version', version, '--out', out, ...zips], { encoding: 'utf8' });
  return { out, run };
}

// The programs a zip holds, whatever they are: the package as it is, with
// its batch files (which no manager puts on the PATH), and one of several
// programs, one in a folder of its own.
const holdings = [
  { what: 'one program beside its batch files', files: ['imgwiden.exe', 'widen.bat', 'put-back.bat', 'README.txt', 'README-ja.txt', 'sample.d88'] },
  { what: 'three programs', files: ['imgwiden.exe', 'imgwiden-folder.exe', 'imgwiden-put-back.exe', 'README.txt', 'README-ja.txt', 'sample.d88'] },
  { what: 'a program in a folder', files: ['imgwiden.exe', 'tools/imgwiden-folder.exe', 'README.txt'] },
];
for (const { what, files } of holdings) {
  test(`the manifests of zips with ${what} hold what the formats require and the zips hold`, () => {
    const zips = makeZips(fs.mkdtempSync(path.join(os.tmpdir(), 'imgwiden-zips-')), files);
    for (const repository of ['someone/imgwiden', 'Some-One/imgwiden.tool']) {
      const { out, run } = write(zips, repository);
      assert.equal(run.status, 0, run.stderr);
      const [owner] = repository.split('/');
      assert.deepEqual(run.stdout.trim().split('\n').sort(), ['imgwiden.json', `${owner}.imgwiden.installer.yaml`,
        `${owner}.imgwiden.locale.en-US.yaml`, `${owner}.imgwiden.locale.ja-JP.yaml`, `${owner}.imgwiden.yaml`].sort());
      checkManifests(out, zips, repository);
    }
  });
}

// Zips that no manifest can hold: it says which, and writes nothing.
const refused = [
  { what: 'a zip with no program', files: { x64: ['README.txt'], x86: ['README.txt'] }, says: /holds no program/ },
  { what: 'zips with other programs', files: { x64: ['imgwiden.exe', 'imgwiden-folder.exe'], x86: ['imgwiden.exe'] },
    says: /holds other programs than/ },
];
for (const { what, files, says } of refused) {
  test(`the manifests are refused for ${what}`, () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'imgwiden-zips-'));
    const zips = ['x64', 'x86'].map((arch) => makeZips(fs.mkdtempSync(path.join(os.tmpdir(), 'imgwiden-zips-')), files[arch])
      .find((zip) => zip.endsWith(`-${arch}.zip`))).map((zip) => {
      const moved = path.join(folder, path.basename(zip));
      fs.renameSync(zip, moved);
      return moved;
    });
    const { out, run } = write(zips);
    assert.equal(run.status, 1);
    assert.match(run.stderr, says);
    assert.deepEqual(fs.readdirSync(out), []);
  });
}

// A release made by .ci/release: its manifests, against its own zips, and
// covered by its SHA256SUMS, as every file of the release is.
const release = process.env.IMGWIDEN_RELEASE;
if (release) test('a release\'s manifests hold what its zips hold, and its checksums cover them', () => {
  const files = fs.readdirSync(release);
  const zips = files.filter((file) => /-windows-(x64|x86)\.zip$/.test(file)).map((file) => path.join(release, file));
  assert.equal(zips.length, 2, `the release holds ${files}`);
  const [installer] = files.filter((file) => file.endsWith('.imgwiden.installer.yaml'));
  const { Installers: [{ InstallerUrl }] } = parse(fs.readFileSync(path.join(release, installer), 'utf8'));
  const [, repository] = /^https:\/\/github\.com\/([^/]+\/[^/]+)\/releases\//.exec(InstallerUrl);
  checkManifests(release, zips, repository);
  const sums = fs.readFileSync(path.join(release, 'SHA256SUMS'), 'utf8');
  const manifests = files.filter((file) => file === 'imgwiden.json' || file.endsWith('.yaml'));
  assert.equal(manifests.length, 5);
  for (const file of manifests) {
    const sum = crypto.createHash('sha256').update(fs.readFileSync(path.join(release, file))).digest('hex');
    assert.ok(sums.includes(`${sum}  ${file}\n`), `SHA256SUMS does not cover ${file}`);
  }
});
