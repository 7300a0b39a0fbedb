// The page without a server or a network: the single file kob.html opened
// from file://, and the site kept by its service worker (offline visits,
// installability, a new version taking over whole).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { appendFile, cp, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import {
  assertSamePicture, canvasPixels, launchBrowser, nativeBin, nativeStates, nativeWav, openWithVirtualTime,
  pageStatus, quietTime, siteDir, startServer, tones, waitFor,
} from './support.mjs';

const run = promisify(execFile);
const singleFile = resolve(process.env.WEB_TEST_SINGLE_FILE || join(siteDir, '..', 'kob.html'));
const fileUrl = pathToFileURL(singleFile).href;
const stamper = new URL('../../web/stamp_site.mjs', import.meta.url).pathname;
let chromium;

before(async () => {
  chromium = await launchBrowser();
});

after(async () => {
  await chromium.close();
});

// Switches the page's network off and records every request it makes, so
// that a test can tell that nothing left the file.
async function offlineRecorded(page) {
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  await page.setOfflineMode(true);
  page.requests = requests;
}

function assertNoNetwork(page) {
  const fetched = page.requests.filter((url) => !/^(file|data|blob):/.test(url));
  assert.deepEqual(fetched, [], 'requests beyond the file');
}

// The states at these machine times: KOB2's info screen (text mode), its
// greeting and flag, KOB's flag at speed max.
const fileCases = [
  { query: 'demo=kob2&keys=0.5:x', seconds: [0.4, 1.5, 20] },
  { query: 'demo=kob&args=NOINFO&speed=max', seconds: [0.3] },
];

test('the single file from file://, network off: paused pictures equal the headless host\'s', async () => {
  for (const { query, seconds } of fileCases) {
    const near = await nativeStates(`?${query}`, seconds);
    const times = near.map(quietTime);
    const states = await nativeStates(`?${query}`, times);
    for (let i = 0; i < times.length; i += 1) {
      const url = `${fileUrl}?${query}&clock=virtual&pause_at=${times[i]}`;
      const page = await openWithVirtualTime(chromium.browser, url, Math.ceil(Number(times[i]) + 1) * 1000,
        undefined, offlineRecorded);
      try {
        const status = await pageStatus(page);
        assert.equal(status.error, null, `${url}: no error`);
        assert.equal(status.paused, true, `${url}: paused`);
        assert.ok(Math.abs(status.machineMs - states[i].frameNs / 1e6) < 1e-3,
          `${url}: shows the state of ${status.machineMs} ms, the headless host's is of ${states[i].frameNs / 1e6} ms`);
        assertSamePicture(await canvasPixels(page), states[i], `${url} canvas`);
        assertNoNetwork(page);
      } finally {
        await page.close();
      }
    }
  }
});

test('the single file plays the melody with the native WAV\'s frequencies', async () => {
  const expected = tones(await nativeWav('kob2', [], { KOB_KEYS: '0.5:x,8:ESC' })).slice(0, 6);
  assert.equal(expected.length, 6, 'tones in the native WAV');
  const page = await chromium.browser.newPage();
  try {
    await offlineRecorded(page);
    await page.evaluateOnNewDocument(() => {
      window.kobHeard = [];
      window.kobTest = { audio: (samples) => window.kobHeard.push(Array.from(samples)) };
    });
    await page.goto(`${fileUrl}?demo=kob2`);
    await waitFor('the info screen', async () => (await pageStatus(page)).frames > 0);
    await page.keyboard.press('x');
    const heard = await waitFor('seven tones', async () => {
      const found = tones(Float32Array.from((await page.evaluate(() => window.kobHeard)).flat()));
      return found.length >= 7 ? found : null; // the last may still be sounding
    }, 30000, 200);
    for (let i = 0; i < expected.length; i += 1)
      assert.ok(Math.abs(heard[i] - expected[i]) <= expected[i] * 0.001,
        `tone ${i}: ${heard[i].toFixed(2)} Hz, the native WAV's is ${expected[i].toFixed(2)} Hz`);
    assertNoNetwork(page);
  } finally {
    await page.close();
  }
});

test('the single file: the chooser\'s links open the demos in the file, and a bad query is refused', async () => {
  const page = await chromium.browser.newPage();
  try {
    await offlineRecorded(page);
    await page.goto(fileUrl);
    assert.equal(await page.$eval('#chooser', (c) => c.hidden), false, 'the chooser without a query');
    await Promise.all([page.waitForNavigation(), page.click('a[href="?demo=kob&args=NOINFO"]')]);
    assert.equal(page.url(), `${fileUrl}?demo=kob&args=NOINFO`);
    await waitFor('the flag', async () => (await pageStatus(page)).frames > 3);
    await page.keyboard.press('Escape');
    await waitFor('the end', async () => (await pageStatus(page)).ended);
    await Promise.all([page.waitForNavigation(), page.click('#home')]);
    assert.equal(await page.$eval('#chooser', (c) => c.hidden), false, 'the chooser after the link home');

    await page.goto(`${fileUrl}?demo=kob2&colours=16`);
    const status = await waitFor('the message', async () => {
      const s = await pageStatus(page);
      return s.error ? s : null;
    });
    assert.ok(status.error.startsWith('unknown query parameter "?colours"'), status.error);
    assertNoNetwork(page);
  } finally {
    await page.close();
  }
});

test('the single file holds the console font\'s licence note', async () => {
  const html = await readFile(singleFile, 'utf8');
  const note = await readFile(join(siteDir, 'default8x16.psf.LICENSE.txt'), 'utf8');
  assert.ok(html.includes(`<script type="text/plain" id="font-licence">\n${note}</script>`), 'the whole note inline');
});

// ---- the site kept by its service worker ----

async function siteVersion(dir) {
  return (await run('node', [stamper, dir])).stdout.trim();
}

// A copy of the built site on a server of its own, which the test can
// change, stamp again, and take off the network.
async function siteCopy() {
  const dir = await mkdtemp(join(tmpdir(), 'kob-site-'));
  await cp(siteDir, dir, { recursive: true });
  const server = await startServer(dir);
  return {
    dir, server, version: await siteVersion(dir),
    remove: async () => {
      await server.close();
      await rm(dir, { recursive: true, force: true });
    },
  };
}

// Waits for the service worker's work of this visit to end: returns the
// state ('activated', or 'redundant' when its install failed) of the
// newest worker, after an update check.
function settledWorker(page) {
  return page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    const found = new Promise((done) => registration.addEventListener('updatefound', () => done(registration.installing),
      { once: true }));
    await registration.update().catch(() => {});
    const worker = registration.installing || registration.waiting ||
      await Promise.race([found, new Promise((done) => setTimeout(() => done(registration.active), 500))]);
    const over = () => worker.state === 'activated' || worker.state === 'redundant';
    if (!over()) {
      await Promise.race([new Promise((done) => worker.addEventListener('statechange', () => over() && done())),
        new Promise((done) => setTimeout(done, 20000))]);
    }
    return worker.state;
  });
}

const keptCaches = (page) => page.evaluate(() => caches.keys());

// The site's files a page loaded after its own document.
const loaded = (page) => page.evaluate(() => performance.getEntriesByType('resource')
  .map((entry) => entry.name).filter((name) => name.startsWith(location.origin)));

function assertAllOfVersion(urls, version) {
  assert.ok(urls.length >= 5, `the page loaded its files (${urls.join(' ')})`);
  for (const url of urls) assert.ok(url.endsWith(`?v=${version}`), `${url} is of version ${version}`);
}

test('after one visit the site opens with the network off, its pictures exact', async () => {
  const site = await siteCopy();
  const context = await chromium.browser.createBrowserContext();
  try {
    const page = await context.newPage();
    await page.goto(`${site.server.url}?demo=kob&args=NOINFO`);
    await waitFor('the flag', async () => (await pageStatus(page)).frames > 3);
    assert.equal(await settledWorker(page), 'activated');
    assert.deepEqual(await keptCaches(page), [`kob-${site.version}`]);
    await page.close();
    await site.server.close();

    const query = 'demo=kob&keys=0.5:x';
    const [near] = await nativeStates(`?${query}`, [3]);
    const [state] = await nativeStates(`?${query}`, [quietTime(near)]);
    const url = `${site.server.url}?${query}&clock=virtual&pause_at=${quietTime(near)}`;
    const offline = await openWithVirtualTime(context, url, 4000, undefined, (p) => p.setOfflineMode(true));
    try {
      const status = await pageStatus(offline);
      assert.equal(status.error, null, 'no error');
      assert.equal(status.paused, true, 'paused');
      assertSamePicture(await canvasPixels(offline), state, `${url} canvas, offline`);
      assertAllOfVersion(await loaded(offline), site.version);
    } finally {
      await offline.close();
    }
  } finally {
    await context.close();
    await site.remove();
  }
});

test('the browser finds the site installable, with the Debian package\'s icons', async () => {
  const site = await siteCopy();
  // Not in a context of its own: the browser installs nothing from one.
  const page = await chromium.browser.newPage();
  try {
    await page.goto(site.server.url);
    assert.equal(await settledWorker(page), 'activated');
    const session = await page.createCDPSession();
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    const manifest = JSON.parse(await readFile(join(site.dir, 'manifest.webmanifest'), 'utf8'));
    assert.equal(manifest.display, 'standalone');
    for (const icon of manifest.icons) {
      const size = icon.sizes.split('x')[0];
      const packaged = join(nativeBin, '..', 'icons', 'hicolor', icon.sizes, 'apps', 'kob.png');
      assert.ok((await readFile(join(site.dir, icon.src.split('?')[0]))).equals(await readFile(packaged)),
        `the ${size} px icon is the package's ${packaged}`);
    }
  } finally {
    await page.close();
    await site.remove();
  }
});

test('a changed build is taken whole on the next visit; a build with a file missing never takes over', async () => {
  const site = await siteCopy();
  const context = await chromium.browser.createBrowserContext();
  try {
    const page = await context.newPage();
    const visit = async (query, frames) => {
      await page.goto(`${site.server.url}?${query}`);
      await waitFor('the demo', async () => (await pageStatus(page)).frames > frames);
    };
    await visit('demo=kob&args=NOINFO', 3);
    assert.equal(await settledWorker(page), 'activated');
    const first = site.version;

    // The second build's style, which the page must have whole.
    await appendFile(join(site.dir, 'kob_page.css'), '#chooser h1 { color: #fff; }\n');
    const second = await siteVersion(site.dir);
    assert.notEqual(second, first, 'a changed file gives a new version');
    const headingColour = () => page.$eval('#chooser h1', (h) => getComputedStyle(h).color);
    await visit('demo=kob&args=NOINFO', 3);
    assertAllOfVersion(await loaded(page), second);
    assert.equal(await headingColour(), 'rgb(255, 255, 255)', 'the second build\'s style');
    assert.equal(await settledWorker(page), 'activated');
    assert.deepEqual(await keptCaches(page), [`kob-${second}`], 'the old version\'s files are gone');

    // A third build whose install cannot fetch every file: the second stays.
    await appendFile(join(site.dir, 'kob_page.css'), '#chooser { line-height: 1.6; }\n');
    const third = await siteVersion(site.dir);
    await rm(join(site.dir, 'kob.wasm'));
    await page.goto(site.server.url);
    assert.equal(await settledWorker(page), 'redundant', 'the third version\'s worker');
    assert.deepEqual(await keptCaches(page), [`kob-${second}`], `nothing kept of ${third}`);

    await site.server.close();
    await page.setOfflineMode(true);
    await visit('demo=kob2&args=N', 3);
    assertAllOfVersion(await loaded(page), second);
    assert.equal(await headingColour(), 'rgb(255, 255, 255)', 'the second build\'s style, offline');
    assert.equal((await pageStatus(page)).error, null);
  } finally {
    await context.close();
    await site.remove();
  }
});
