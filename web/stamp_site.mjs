// Stamps a built site with its version: node web/stamp_site.mjs SITE_DIR
//
// The version is a hash of the site's files. index.html and the manifest
// refer to the site's own files as NAME?v=VERSION, the page loads the
// program's files with the query it was loaded with, and sw.js (from
// web/site/sw.js) gets the version and the list of files to keep. A site
// stamped before is stamped again from its contents without the old
// version, so a changed file gives a new version and the same files the
// same one.
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';

const [dir] = process.argv.slice(2);
if (!dir || process.argv.length !== 3) {
  console.error('usage: node web/stamp_site.mjs SITE_DIR');
  process.exit(2);
}

// Fetched under their own names: the page itself and the notes beside it.
const plain = (name) => name === 'index.html' || name.endsWith('.txt');
const referring = new Set(['index.html', 'manifest.webmanifest']);

function list(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? list(path) : [relative(dir, path)];
  });
}
const names = list(dir).filter((name) => name !== 'sw.js').sort();
const known = new Set(names);

// A reference to one of the site's files, with the version it carries.
const reference = /((?:href|src)=|"src":\s*)"([^"?#:]+)(?:\?v=[0-9a-f]*)?"/g;
const stamp = (text, version) => text.replace(reference, (whole, before, name) =>
  (known.has(name) ? `${before}"${name}${version === '' ? '' : `?v=${version}`}"` : whole));

const contents = new Map(names.map((name) => {
  const bytes = readFileSync(join(dir, name));
  return [name, referring.has(name) ? Buffer.from(stamp(bytes.toString('utf8'), '')) : bytes];
}));
const hash = createHash('sha256');
for (const [name, bytes] of contents) hash.update(`${name}\0${bytes.length}\0`).update(bytes);
const version = hash.digest('hex').slice(0, 16);

for (const name of referring) {
  if (known.has(name)) writeFileSync(join(dir, name), stamp(contents.get(name).toString('utf8'), version));
}
const files = names.map((name) => (plain(name) ? name : `${name}?v=${version}`));
const template = readFileSync(new URL('site/sw.js', import.meta.url), 'utf8');
const worker = template
  .replace(/^const version = .*;$/m, `const version = '${version}';`)
  .replace(/^const files = .*;$/m, `const files = ${JSON.stringify(files)};`);
if (!worker.includes(version) || !worker.includes('"index.html"')) {
  console.error('stamp_site: web/site/sw.js has no "const version" or "const files" line to fill in');
  process.exit(1);
}
writeFileSync(join(dir, 'sw.js'), worker);
console.log(version);
