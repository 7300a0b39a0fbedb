// The site in headless Firefox: pictures against the headless host's
// screen states (the canvas and a screenshot), the melody against the
// native WAV, the keys that pause and end a demo, a phone's width, and
// the single file from file://, the site kept by its service worker with
// its server gone, and links to a moment (?t=). Firefox has no virtual time: the pictures
// run the virtual clock as fast as the page allows (speed=max), which
// gives the same machine states as a paced run.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { PNG } from 'pngjs';
import {
  assertMelody, assertSamePicture, canvasPixels, checkLateStart, heardTones, launchFirefox, listenToAudio, nativeStates, nativeWav,
  pageStatus, quietStates, sampleBack, siteDir, startServer, tones, waitFor,
} from './support.mjs';

let server;
let firefox;

before(async () => {
  server = await startServer();
  firefox = await launchFirefox();
});

after(async () => {
  await firefox.close();
  await server.close();
});

function openPaused(query, pauseAt, base = server.url) {
  return openAt(`${base}?${query}&clock=virtual&speed=max&pause_at=${pauseAt}`);
}

// `prepare(page)` runs before the page loads.
async function openAt(url, prepare = async () => {}) {
  const page = await firefox.browser.newPage();
  await page.setViewport({ width: 1024, height: 800 });
  await prepare(page);
  await page.goto(url);
  const status = await waitFor(`${url} to pause`, async () => {
    const s = await pageStatus(page);
    return s.paused || s.error ? s : null;
  });
  assert.equal(status.error, null, url);
  return { page, url, status };
}

// Where the picture is, in device pixels.
function pictureRect(page) {
  return page.$eval('#screen', (c) => {
    const r = c.getBoundingClientRect();
    const ratio = window.devicePixelRatio;
    return { x: Math.round(r.left * ratio), y: Math.round(r.top * ratio), w: Math.round(r.width * ratio),
      h: Math.round(r.height * ratio) };
  });
}

// A screenshot of the paused page sampled back to the picture's pixels.
// The first screenshots may come before the compositor has the paused
// picture: they are taken until one shows the state, or for five seconds.
async function screenshotPicture(page, rect, state) {
  let sampled = null;
  await waitFor('a screenshot with the picture', async () => {
    const png = PNG.sync.read(Buffer.from(await page.screenshot({ type: 'png' })));
    sampled = { width: state.width, height: state.height, rgb: sampleBack(png, rect, state.width, state.height) };
    return sampled.rgb.equals(state.rgb);
  }, 5000, 100).catch(() => {});
  return sampled;
}

const pictureCases = [
  { query: 'demo=kob2&keys=0.5:x', seconds: [0.4, 1.5, 8, 20], what: 'KOB2: info screen, greeting, scroller, flag' },
  { query: 'demo=kob&keys=0.5:x', seconds: [0.3, 3], what: 'KOB: info screen, flag' },
];

for (const { query, seconds, what } of pictureCases) {
  test(`Firefox: paused pictures equal the headless host's screen states: ${what}`, async () => {
    for (const state of await quietStates(query, seconds)) {
      const { page, url, status } = await openPaused(query, state.pauseAt);
      try {
        assert.ok(Math.abs(status.machineMs - state.frameNs / 1e6) < 1e-3,
          `${url}: shows the state of ${status.machineMs} ms, the headless host's is of ${state.frameNs / 1e6} ms`);
        assertSamePicture(await canvasPixels(page), state, `${url} canvas`);
        assertSamePicture(await screenshotPicture(page, await pictureRect(page), state), state, `${url} screenshot`);
      } finally {
        await page.close();
      }
    }
  });
}

test('Firefox: the single file kob.html from file:// shows the info screen and the scroller exactly', async () => {
  const singleFile = resolve(process.env.WEB_TEST_SINGLE_FILE || join(siteDir, '..', 'kob.html'));
  for (const state of await quietStates('demo=kob2&keys=0.5:x', [0.4, 8])) {
    const { page, url } = await openPaused('demo=kob2&keys=0.5:x', state.pauseAt, pathToFileURL(singleFile).href);
    try {
      assertSamePicture(await canvasPixels(page), state, `${url} canvas`);
    } finally {
      await page.close();
    }
  }
});

test('Firefox: the melody reaches the audio graph with the native WAV\'s frequencies', async () => {
  const expected = tones(await nativeWav('kob2', [], { KOB_KEYS: '0.5:x,8:ESC' })).slice(0, 12);
  assert.equal(expected.length, 12, 'tones in the native WAV');
  const page = await firefox.browser.newPage();
  try {
    await listenToAudio(page);
    await page.goto(`${server.url}?demo=kob2`);
    await waitFor('the info screen', async () => (await pageStatus(page)).frames > 0);
    await page.keyboard.press('x');
    assertMelody(await heardTones(page, expected.length), expected);
    assert.equal((await pageStatus(page)).soundBlocked, false, 'no unmute button after the key');
  } finally {
    await page.close();
  }
});

test('Firefox: the Pause key pauses and resumes, ESC ends the demo', async () => {
  const page = await firefox.browser.newPage();
  try {
    await page.goto(`${server.url}?demo=kob2&args=N`);
    await waitFor('the scroller', async () => (await pageStatus(page)).frames > 3);
    await page.keyboard.press('Pause');
    await waitFor('the pause', async () => (await pageStatus(page)).paused);
    assert.equal(await page.title(), 'KOB2 (paused)');
    const pausedAt = (await pageStatus(page)).machineMs;
    await page.keyboard.press('Pause');
    await waitFor('frames after the pause', async () => {
      const s = await pageStatus(page);
      return !s.paused && s.machineMs > pausedAt;
    });
    await page.keyboard.press('Escape');
    const status = await waitFor('the end', async () => {
      const s = await pageStatus(page);
      return s.ended ? s : null;
    });
    assert.equal(status.exitStatus, 0);
    assert.equal(await page.$eval('#message-text', (p) => p.textContent), 'KOB2 has ended.');
  } finally {
    await page.close();
  }
});

test('Firefox: in a window as narrow as a phone the bar wraps inside it and the picture fills the width', async () => {
  const [state] = await quietStates('demo=kob2&keys=0.5:x', [8]);
  const viewport = { width: 390, height: 844, deviceScaleFactor: 3 };
  const page = await firefox.browser.newPage();
  try {
    await page.setViewport(viewport);
    await page.goto(`${server.url}?demo=kob2&keys=0.5:x&clock=virtual&speed=max&pause_at=${state.pauseAt}`);
    await waitFor('the pause', async () => (await pageStatus(page)).paused);
    const { screen, controls } = await page.evaluate(() => {
      const box = (e) => {
        const r = e.getBoundingClientRect();
        return { id: e.id, left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
      };
      return {
        screen: box(document.getElementById('screen')),
        controls: [...document.querySelectorAll('#bar > *')].filter((e) => e.offsetParent !== null).map(box),
      };
    });
    assert.equal(screen.width * 3, 1170, 'the picture\'s width in device pixels');
    for (const c of controls) {
      assert.ok(c.left >= 0 && c.right <= viewport.width && c.bottom <= viewport.height,
        `#${c.id} at ${c.left},${c.top}-${c.right},${c.bottom} is outside the viewport`);
      assert.ok(c.top >= screen.bottom, `#${c.id} is over the picture`);
      assert.ok(c.height < 30, `#${c.id} is ${c.height} high: its text wrapped`);
    }
    assertSamePicture(await screenshotPicture(page, await pictureRect(page), state), state, 'screenshot at 390x844');
  } finally {
    await page.close();
  }
});

// The site on a server of its own (an origin of its own, so a service
// worker of its own), which the test closes; the page's network is off too.
test('Firefox: after one visit the site opens with the network off, its picture exact', async () => {
  const version = (await readFile(join(siteDir, 'sw.js'), 'utf8')).match(/^const version = '([0-9a-f]+)';$/m)[1];
  const site = await startServer();
  let closed = false;
  try {
    const page = await firefox.browser.newPage();
    try {
      await page.goto(`${site.url}?demo=kob&args=NOINFO`);
      await waitFor('the flag', async () => (await pageStatus(page)).frames > 3);
      const kept = await page.evaluate(async () => {
        const registration = await navigator.serviceWorker.ready;
        const worker = registration.active;
        if (worker.state !== 'activated')
          await new Promise((done) => worker.addEventListener('statechange', () => worker.state === 'activated' && done()));
        return caches.keys();
      });
      assert.deepEqual(kept, [`kob-${version}`]);
    } finally {
      await page.close();
    }
    await site.close();
    closed = true;

    const [state] = await quietStates('demo=kob&keys=0.5:x', [3]);
    const { page: offline, url } = await openAt(`${site.url}?demo=kob&keys=0.5:x&clock=virtual&speed=max` +
      `&pause_at=${state.pauseAt}`, (p) => p.setOfflineMode(true));
    try {
      assertSamePicture(await canvasPixels(offline), state, `${url} canvas, offline`);
      const files = await offline.evaluate(() => performance.getEntriesByType('resource')
        .map((entry) => entry.name).filter((name) => name.startsWith(location.origin)));
      assert.ok(files.length >= 5, `the page loaded its files (${files.join(' ')})`);
      for (const file of files) assert.ok(file.endsWith(`?v=${version}`), `${file} is of version ${version}`);
    } finally {
      await offline.close();
    }
  } finally {
    if (!closed) await site.close();
  }
});

// KOB2's greeting and ball flag, KOB's flag: paused at the start time
// itself, the first picture the page draws.
const momentCases = [
  { query: 'demo=kob2&keys=0.5:x', seconds: [20, 125] },
  { query: 'demo=kob&args=NOINFO', seconds: [3] },
];

for (const { query, seconds } of momentCases) {
  test(`Firefox: ?t= shows the headless host's state at that time: ${query}`, async () => {
    const states = await nativeStates(`?${query}`, seconds);
    for (let i = 0; i < seconds.length; i += 1) {
      const { page, url, status } = await openAt(`${server.url}?${query}&clock=virtual&speed=max&t=${seconds[i]}` +
        `&pause_at=${seconds[i]}`);
      try {
        assert.equal(status.frames, 1, `${url}: pictures drawn`);
        assert.ok(status.machineMs >= seconds[i] * 1000 && status.machineMs < seconds[i] * 1000 + 1,
          `${url}: shown from ${status.machineMs} ms`);
        assertSamePicture(await canvasPixels(page), states[i], `${url} canvas`);
      } finally {
        await page.close();
      }
    }
  });
}

test('Firefox: a page started late plays nothing before its start, and its link types the keys again', async () => {
  const page = await firefox.browser.newPage();
  try {
    await checkLateStart(page, server.url);
  } finally {
    await page.close();
  }
});
