// The site in headless Firefox: pictures against the headless host's
// screen states (the canvas and a screenshot), the melody against the
// native WAV, the keys that pause and end a demo, a phone's width, and
// the single file from file://. Firefox has no virtual time: the pictures
// run the virtual clock as fast as the page allows (speed=max), which
// gives the same machine states as a paced run.
import assert from 'node:assert/strict';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { PNG } from 'pngjs';
import {
  assertMelody, assertSamePicture, canvasPixels, heardTones, launchFirefox, listenToAudio, nativeWav, pageStatus,
  quietStates, sampleBack, siteDir, startServer, tones, waitFor,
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

async function openPaused(query, pauseAt, base = server.url) {
  const page = await firefox.browser.newPage();
  await page.setViewport({ width: 1024, height: 800 });
  const url = `${base}?${query}&clock=virtual&speed=max&pause_at=${pauseAt}`;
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
