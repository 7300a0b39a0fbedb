// The site in headless Chromium: pictures against the headless host's
// screen states, the speaker's tones against the native WAV, keys, touch,
// pause, the end, settings errors and the layout.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { PNG } from 'pngjs';
import {
  assertMelody, assertSamePicture, canvasPixels, chromiumFlags, chromiumPath, heardTones, launchBrowser, listenToAudio,
  nativeStates, nativeWav, openWithVirtualTime, pageStatus, quietStates, quietTime, sampleBack, startServer, tones, waitFor,
} from './support.mjs';

const run = promisify(execFile);
let server;
let chromium;

before(async () => {
  server = await startServer();
  chromium = await launchBrowser();
});

after(async () => {
  await chromium.close();
  await server.close();
});

const barHeightPx = 32;

// Where the page puts the picture in a viewport (device pixel ratio 1):
// the whole-number enlargement of the 4:3 shape, centred above the bar.
function pictureRect(viewportW, viewportH, pictureW) {
  const roomH = viewportH - barHeightPx;
  const shapeH = (pictureW * 3) / 4;
  const scale = Math.floor(Math.min(viewportW / pictureW, roomH / shapeH));
  const w = pictureW * scale;
  const h = shapeH * scale;
  return { x: Math.floor((viewportW - w) / 2), y: Math.floor((roomH - h) / 2), w, h };
}

// Each query's pictures at about these machine times. The page pauses
// halfway between the headless host's presentation of the state on display
// then and the first change of the next one, so that the paused page,
// which presents what video memory holds, shows that state.
const pictureCases = [
  { query: 'demo=kob2&keys=0.5:x', seconds: [0.4, 1.5, 8, 20], what: 'KOB2: info screen, greeting, scroller, flag' },
  { query: 'demo=kob&keys=0.5:x', seconds: [0.3, 3], what: 'KOB: info screen, flag' },
  { query: 'demo=kob2&args=N', seconds: [5], what: 'KOB2 N: scroller without melody' },
  { query: 'demo=kob&args=NOINFO&speed=max', seconds: [0.3], what: 'KOB NOINFO at speed max' },
];

for (const { query, seconds, what } of pictureCases) {
  test(`paused pictures equal the headless host's screen states: ${what}`, async () => {
    for (const state of await quietStates(query, seconds)) {
      const url = `${server.url}?${query}&clock=virtual&pause_at=${state.pauseAt}`;
      const page = await openWithVirtualTime(chromium.browser, url, Math.ceil(Number(state.pauseAt) + 1) * 1000);
      try {
        const status = await pageStatus(page);
        assert.equal(status.paused, true, `${url}: paused`);
        assert.ok(Math.abs(status.machineMs - state.frameNs / 1e6) < 1e-3,
          `${url}: shows the state of ${status.machineMs} ms, the headless host's is of ${state.frameNs / 1e6} ms`);
        assertSamePicture(await canvasPixels(page), state, `${url} canvas`);
      } finally {
        await page.close();
      }
    }
  });
}

// A pause while the next state is being drawn (inside a copy of KOB's
// flag, of KOB2's picture) shows the last state the headless host
// presented, not the copy half done.
test('a pause inside a copy shows the last whole state', async () => {
  for (const [query, seconds] of [['demo=kob&args=NOINFO', 3], ['demo=kob2&args=N', 0.35]]) {
    const [state] = await nativeStates(`?${query}`, [seconds]);
    assert.equal(state.clean, false, `${query}: the next state is being drawn at ${seconds} s`);
    const url = `${server.url}?${query}&clock=virtual&pause_at=${seconds}`;
    const page = await openWithVirtualTime(chromium.browser, url, Math.ceil(seconds + 1) * 1000);
    try {
      const status = await pageStatus(page);
      assert.equal(status.paused, true, `${url}: paused`);
      assert.ok(Math.abs(status.machineMs - state.frameNs / 1e6) < 1e-3,
        `${url}: shows the state of ${status.machineMs} ms, the headless host's last is of ${state.frameNs / 1e6} ms`);
      assertSamePicture(await canvasPixels(page), state, `${url} canvas`);
    } finally {
      await page.close();
    }
  }
});

test('a screenshot of the paused page samples back to the headless screen state', async () => {
  const [near] = await nativeStates('?demo=kob2&keys=0.5:x', [20]);
  const [state] = await nativeStates('?demo=kob2&keys=0.5:x', [quietTime(near)]);
  const page = await openWithVirtualTime(chromium.browser,
    `${server.url}?demo=kob2&keys=0.5:x&clock=virtual&pause_at=${quietTime(near)}`, 21000);
  try {
    const session = await page.createCDPSession();
    await session.send('Emulation.setVirtualTimePolicy', { policy: 'advance' });
    const png = PNG.sync.read(Buffer.from(await page.screenshot({ type: 'png' })));
    const rect = pictureRect(png.width, png.height, state.width);
    assertSamePicture({ width: state.width, height: state.height, rgb: sampleBack(png, rect, state.width, state.height) },
      state, 'screenshot');
  } finally {
    await page.close();
  }
});

test('chromium --screenshot with a virtual time budget shows the paused picture', async () => {
  const [near] = await nativeStates('?demo=kob&keys=0.5:x', [3]);
  const [state] = await nativeStates('?demo=kob&keys=0.5:x', [quietTime(near)]);
  const dir = await mkdtemp(join(tmpdir(), 'kob-shot-'));
  try {
    const file = join(dir, 'shot.png');
    await run(chromiumPath, [...chromiumFlags(join(dir, 'profile')), '--window-size=1024,800', `--screenshot=${file}`,
      '--virtual-time-budget=5000', `${server.url}?demo=kob&keys=0.5:x&clock=virtual&pause_at=${quietTime(near)}`],
    { timeout: 60000 });
    const png = PNG.sync.read(await readFile(file));
    const rect = pictureRect(png.width, png.height, state.width);
    assertSamePicture({ width: state.width, height: state.height, rgb: sampleBack(png, rect, state.width, state.height) },
      state, 'chromium --screenshot');
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});

test('the melody reaches the audio graph with the native WAV\'s frequencies', async () => {
  const expected = tones(await nativeWav('kob2', [], { KOB_KEYS: '0.5:x,8:ESC' })).slice(0, 12);
  assert.ok(expected.length === 12, `the native WAV has ${expected.length} tones`);
  const page = await chromium.browser.newPage();
  try {
    await listenToAudio(page);
    await page.goto(`${server.url}?demo=kob2`);
    await waitFor('the info screen', async () => (await pageStatus(page)).frames > 0);
    await page.keyboard.press('x'); // the key that leaves the info screen lets the page play sound
    // Machine time goes on without a gap from piece to piece, and almost
    // every piece starts on the audio clock where the one before ended.
    assertMelody(await heardTones(page, expected.length), expected);
    assert.equal((await pageStatus(page)).soundBlocked, false, 'no unmute button after the key');
  } finally {
    await page.close();
  }
});

test('sound that would start without a gesture shows the unmute button', async () => {
  const page = await openWithVirtualTime(chromium.browser, `${server.url}?demo=kob2&keys=0.5:x&clock=virtual`, 2500);
  try {
    assert.equal((await pageStatus(page)).soundBlocked, true);
    assert.equal(await page.$eval('#unmute', (b) => b.hidden), false);
  } finally {
    await page.close();
  }
});

test('ESC ends the demo, the page says so and starts it again', async () => {
  const page = await chromium.browser.newPage();
  try {
    await page.goto(`${server.url}?demo=kob&args=NOINFO`);
    await waitFor('the flag', async () => (await pageStatus(page)).frames > 3);
    await page.keyboard.press('Escape');
    const status = await waitFor('the end', async () => {
      const s = await pageStatus(page);
      return s.ended ? s : null;
    });
    assert.equal(status.exitStatus, 0);
    assert.equal(await page.$eval('#message-text', (p) => p.textContent), 'KOB has ended.');
    assert.equal(await page.$eval('#message', (m) => m.hidden), false);
    await Promise.all([page.waitForNavigation(), page.click('#again')]);
    await waitFor('the flag again', async () => (await pageStatus(page)).frames > 3);
  } finally {
    await page.close();
  }
});

test('a bad query shows one line and does not start', async () => {
  const cases = [
    ['demo=kob2&speed=fast', '?speed="fast" is not valid: expected period or max'],
    ['demo=kob&keys=1:NOPE', '?keys item "1:NOPE" is not valid'],
    ['demo=kob2&colours=16', 'unknown query parameter "?colours"'],
  ];
  for (const [query, message] of cases) {
    const page = await chromium.browser.newPage();
    try {
      await page.goto(`${server.url}?${query}`);
      const status = await waitFor(`the message for ${query}`, async () => {
        const s = await pageStatus(page);
        return s.error ? s : null;
      });
      assert.ok(status.error.startsWith(message), `${query}: "${status.error}"`);
      assert.ok(!status.error.includes('\n'), 'one line');
      assert.equal(await page.$eval('#message-text', (p) => p.textContent), status.error);
      assert.equal(status.started, false);
      assert.equal(status.frames, 0);
    } finally {
      await page.close();
    }
  }
});

test('the Pause key pauses the machine and resumes it', async () => {
  const page = await chromium.browser.newPage();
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
    assert.equal(await page.title(), 'KOB2');
  } finally {
    await page.close();
  }
});

test('on a touch screen a tap leaves the info screen and the ESC button ends the demo', async () => {
  const page = await chromium.browser.newPage();
  try {
    await page.setViewport({ width: 800, height: 600, hasTouch: true });
    await page.goto(`${server.url}?demo=kob2`);
    await waitFor('the info screen', async () => (await pageStatus(page)).frames > 0);
    assert.equal((await pageStatus(page)).width, 720);
    await page.touchscreen.tap(400, 300);
    await waitFor('mode 13h', async () => (await pageStatus(page)).width === 320);
    assert.equal(await page.$eval('#escape', (b) => b.hidden), false);
    await page.tap('#escape');
    await waitFor('the end', async () => (await pageStatus(page)).ended);
  } finally {
    await page.close();
  }
});

test('the picture is a whole-number enlargement of its shape, centred', async () => {
  const cases = [
    { query: 'demo=kob&args=NOINFO', viewport: [1024, 800], size: [960, 720], at: [32, 24] },
    { query: 'demo=kob&args=NOINFO&aspect=square', viewport: [1024, 800], size: [960, 600], at: [32, 84] },
    { query: 'demo=kob&args=NOINFO', viewport: [500, 400], size: [320, 240], at: [90, 64] },
    { query: 'demo=kob', viewport: [1024, 800], size: [720, 540], at: [152, 114] }, // text mode, 720x400 at 4:3
    { query: 'demo=kob', viewport: [600, 500], size: [600, 450], at: [0, 9] }, // smaller than the picture: fitted
  ];
  for (const { query, viewport, size, at } of cases) {
    const page = await openWithVirtualTime(chromium.browser, `${server.url}?${query}&clock=virtual`, 1000,
      { width: viewport[0], height: viewport[1] });
    try {
      const rect = await page.$eval('#screen', (c) => {
        const r = c.getBoundingClientRect();
        return [r.width, r.height, r.left, r.top];
      });
      assert.deepEqual(rect, [...size, ...at], `${query} in ${viewport.join('x')}`);
    } finally {
      await page.close();
    }
  }
});
