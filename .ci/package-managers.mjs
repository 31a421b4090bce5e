// Writes the manifests that Windows' package managers install a release
// from, out of the release's own Windows zips: Scoop's (imgwiden.json) and
// winget's (OWNER.imgwiden.yaml, with its .installer.yaml and a
// .locale.LOCALE.yaml for English and for Japanese). Both take the zip as it
// is and put its programs on the PATH: each program is an .exe member of the
// zip, found in the zip itself, so that a program added to the package is in
// the manifests with nothing written by hand. Each zip's checksum is the
// zip's own bytes' (a signed release's, its signed programs').
//   node .ci/package-managers.mjs --repository OWNER/NAME --version X.Y --out FOLDER ZIP...
// Each ZIP is named imgwiden-X.Y-windows-ARCH.zip (x64 or x86), with its
// files under one top folder of that name. Prints the names of the files it
// wrote. Run by .ci/release, in its clone of the tree.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { unzipSync } from 'fflate';

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
// The schema of winget's manifests that its community repository takes now.
export const wingetManifestVersion = '1.28.0';
// Each zip's architecture, in each manager's words.
const architectures = {
  x64: { scoop: '64bit', winget: 'x64' },
  x86: { scoop: '32bit', winget: 'x86' },
};

function fail(message) {
  console.error(`package-managers: ${message}`);
  process.exit(1);
}

const args = process.argv.slice(2);
const options = {};
const zips = [];
while (args.length > 0) {
  const arg = args.shift();
  if (arg.startsWith('--')) {
    if (args.length === 0) fail(`${arg} needs a value`);
    options[arg.slice(2)] = args.shift();
  } else {
    zips.push(arg);
  }
}
for (const name of ['repository', 'version', 'out']) if (!options[name]) fail(`give --${name}`);
const [owner, name] = options.repository.split('/');
if (!/^[A-Za-z0-9-]+\/[A-Za-z0-9._-]+$/.test(options.repository)) fail(`${options.repository} is no OWNER/NAME`);
const { version } = options;

// What the project says of itself: the one-line summary its packages carry
// (CMakeLists.txt), the page's words for what it does, in both languages,
// and its licence (package.json). npm's UNLICENSED, no right given to
// anyone, is what both managers call proprietary.
const summary = /CPACK_PACKAGE_DESCRIPTION_SUMMARY "([^"]+)"/.exec(fs.readFileSync(path.join(source, 'CMakeLists.txt'), 'utf8'))[1];
const words = JSON.parse(fs.readFileSync(path.join(source, 'web', 'words.json'), 'utf8'));
const { license: npmLicense } = JSON.parse(fs.readFileSync(path.join(source, 'package.json'), 'utf8'));
const license = npmLicense === 'UNLICENSED' ? 'Proprietary' : npmLicense;

const home = `https://github.com/${owner}/${name}`;
const download = (file, tag = `v${version}`) => `${home}/releases/download/${tag}/${file}`;

// Each zip: its architecture, top folder, checksum and programs.
const packages = zips.map((zip) => {
  const file = path.basename(zip);
  const match = new RegExp(`^imgwiden-${version.replace(/\./g, '\\.')}-windows-(x64|x86)\\.zip$`).exec(file);
  if (!match) fail(`${file} is not a Windows zip of version ${version}`);
  const bytes = fs.readFileSync(zip);
  const top = file.replace(/\.zip$/, '');
  const members = [];
  unzipSync(bytes, { filter: (member) => { members.push(member.name); return false; } });
  const programs = members.filter((member) => /\.exe$/i.test(member)).sort();
  if (programs.length === 0) fail(`${file} holds no program (.exe)`);
  for (const program of programs) {
    if (!program.startsWith(`${top}/`)) fail(`${file}: ${program} is not under its top folder ${top}/`);
  }
  return {
    file,
    arch: match[1],
    top,
    sha256: crypto.createHash('sha256').update(bytes).digest('hex'),
    // Each program as a path from the top folder, in Windows' form.
    programs: programs.map((program) => program.slice(top.length + 1).replace(/\//g, '\\')),
  };
}).sort((a, b) => a.arch.localeCompare(b.arch));
if (packages.length === 0) fail('give the Windows zips');
if (new Set(packages.map(({ arch }) => arch)).size !== packages.length) fail('two zips of one architecture');
// One list of programs for Scoop's bin, and one command of each name.
const programs = packages[0].programs;
for (const { file, programs: others } of packages) {
  if (others.join('\n') !== programs.join('\n')) fail(`${file} holds other programs than ${packages[0].file}: ${others} against ${programs}`);
}
const command = (program) => path.win32.basename(program).replace(/\.exe$/i, '');

// Scoop: one manifest, which a bucket holds as it is. checkver finds a new
// release by its tag, and autoupdate writes the next version's manifest
// from the same names, with each zip's sum from its .sha256 beside it.
const scoop = {
  version,
  description: summary,
  homepage: home,
  license,
  architecture: Object.fromEntries(packages.map(({ arch, file, sha256, top }) => [architectures[arch].scoop, {
    url: download(file),
    hash: sha256,
    extract_dir: top,
  }])),
  bin: programs,
  checkver: { github: home },
  autoupdate: {
    architecture: Object.fromEntries(packages.map(({ arch, file, top }) => [architectures[arch].scoop, {
      url: download(file.replaceAll(version, '$version'), 'v$version'),
      extract_dir: top.replaceAll(version, '$version'),
    }])),
    hash: { url: '$url.sha256' },
  },
};

// A YAML scalar: plain where YAML reads it back as the same string, else
// double-quoted (YAML takes JSON's strings).
function scalar(value) {
  const text = String(value);
  const plain = /^[\p{L}\p{N}(]/u.test(text) && !/: | #|[\n\t]|[:\s]$/.test(text) &&
    !/^(true|false|yes|no|on|off|null|~|[-+.0-9][-+.0-9e_:]*)$/i.test(text);
  return plain ? text : JSON.stringify(text);
}
function yaml(type, fields) {
  const lines = [`# yaml-language-server: $schema=https://aka.ms/winget-manifest.${type}.${wingetManifestVersion}.schema.json`, ''];
  const write = (value, indent, key) => {
    const at = ' '.repeat(indent);
    if (Array.isArray(value)) {
      lines.push(`${at}${key}:`);
      for (const item of value) {
        const entries = Object.entries(item);
        entries.forEach(([k, v], i) => {
          if (Array.isArray(v)) {
            if (i === 0) fail('a list may not open a list item');
            write(v, indent + 2, k);
          } else {
            lines.push(`${at}${i === 0 ? '- ' : '  '}${k}: ${scalar(v)}`);
          }
        });
      }
    } else {
      lines.push(`${at}${key}: ${scalar(value)}`);
    }
  };
  for (const [key, value] of Object.entries({ ...fields, ManifestType: type, ManifestVersion: wingetManifestVersion })) write(value, 0, key);
  return `${lines.join('\n')}\n`;
}

// winget: the zip as the installer, each program in it a portable program
// with its command alias; the package described in English (its default
// locale) and in Japanese.
const id = `${owner}.imgwiden`;
const head = { PackageIdentifier: id, PackageVersion: version };
const locale = (language) => ({
  Publisher: owner,
  PublisherUrl: `https://github.com/${owner}`,
  PackageName: 'imgwiden',
  PackageUrl: home,
  License: license,
  ShortDescription: language === 'en' ? summary : words[language].page.title.replace(/^imgwiden: /, ''),
  Description: words[language].page.what,
  // The word winget install finds it by; the default locale's alone.
  ...(language === 'en' ? { Moniker: 'imgwiden' } : {}),
  ReleaseNotesUrl: `${home}/releases/tag/v${version}`,
});
const winget = {
  [`${id}.yaml`]: yaml('version', { ...head, DefaultLocale: 'en-US' }),
  [`${id}.installer.yaml`]: yaml('installer', {
    ...head,
    InstallerType: 'zip',
    NestedInstallerType: 'portable',
    Installers: packages.map(({ arch, file, sha256, top }) => ({
      Architecture: architectures[arch].winget,
      NestedInstallerFiles: programs.map((program) => ({ RelativeFilePath: `${top}\\${program}`, PortableCommandAlias: command(program) })),
      InstallerUrl: download(file),
      InstallerSha256: sha256.toUpperCase(),
    })),
  }),
  [`${id}.locale.en-US.yaml`]: yaml('defaultLocale', { ...head, PackageLocale: 'en-US', ...locale('en') }),
  [`${id}.locale.ja-JP.yaml`]: yaml('locale', { ...head, PackageLocale: 'ja-JP', ...locale('ja') }),
};

fs.mkdirSync(options.out, { recursive: true });
const written = { 'imgwiden.json': `${JSON.stringify(scoop, null, 2)}\n`, ...winget };
for (const [file, text] of Object.entries(written)) {
  fs.writeFileSync(path.join(options.out, file), text);
  console.log(file);
}
