// Makes the site into one HTML file that runs from file:// with no server
// and no network: node web/make_single_file.mjs SITE_DIR OUT_FILE
//
// The style and the scripts go inline, the wasm and the console font as
// base64 in window.kobEmbedded (the page instantiates the wasm from those
// bytes, nothing is fetched), the icon as a data: URL, and the font's
// licence note as a text element. The manifest and the service worker
// are left out: a file needs neither.
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const args = process.argv.slice(2);
if (args.length !== 2) {
  console.error('usage: node web/make_single_file.mjs SITE_DIR OUT_FILE');
  process.exit(2);
}
const [dir, out] = args;

function fail(text) {
  console.error(`make_single_file: ${text}`);
  process.exit(1);
}

const read = (name) => readFileSync(join(dir, name));
const text = (name) => read(name).toString('utf8');

// Text inside <script> or <style> ends at its closing tag, and "<!--"
// changes how the parser reads up to it: neither may occur inside.
function inline(name, tag) {
  const body = text(name);
  if (/<\/(script|style)|<!--/i.test(body)) fail(`${name} holds "</${tag}" or "<!--" and cannot be put inline`);
  return body;
}

let page = text('index.html');
function replaceOnce(pattern, replacement, what) {
  const found = page.match(new RegExp(pattern.source, 'g'));
  if (!found || found.length !== 1) fail(`index.html has ${found ? found.length : 'no'} ${what}, expected one`);
  page = page.replace(pattern, () => replacement);
}

const licence = inline('default8x16.psf.LICENSE.txt', 'script');
const embedded = { wasm: read('kob.wasm').toString('base64'), font: read('default8x16.psf').toString('base64') };

replaceOnce(/<!doctype html>\n/i, `<!doctype html>
<!-- KOB and KOB2 in one file. The console font inside it (window.kobEmbedded.font) is
     default8x16 of Debian's console-data under the GNU General Public License version 2;
     its note and licence are in the element #font-licence at the end. -->
`, 'doctype');
replaceOnce(/<link rel="manifest" href="[^"]*">\n/, '', 'manifest link');
replaceOnce(/<link rel="icon" href="icons\/kob-32\.png[^"]*">/,
  `<link rel="icon" href="data:image/png;base64,${read('icons/kob-32.png').toString('base64')}">`, 'icon link');
replaceOnce(/<link rel="stylesheet" href="kob_page\.css[^"]*">/, `<style>\n${inline('kob_page.css', 'style')}</style>`,
  'style sheet link');
// The chooser's link home: the file itself without a query.
replaceOnce(/ href="\.\/"/, ' href="?"', 'link home');
replaceOnce(/<script src="kob_page\.js[^"]*"><\/script>/, [
  `<script>window.kobEmbedded = ${JSON.stringify(embedded)};</script>`,
  `<script>\n${inline('kob.js', 'script')}\n</script>`,
  `<script>\n${inline('kob_page.js', 'script')}\n</script>`,
  `<script type="text/plain" id="font-licence">\n${licence}</script>`,
].join('\n'), 'page script');

writeFileSync(`${out}.part`, page);
renameSync(`${out}.part`, out);
