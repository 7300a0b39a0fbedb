// The site on a phone, in Chromium's device emulation with touch: at
// 390x844 CSS pixels with three device pixels to each, upright and on its
// side, the picture fills the width (or the height) at 4:3 and shows the
// headless host's screen state exactly, the bar's controls are whole,
// big enough for a thumb and clear of the picture, a rotation lays the
// page out again, and taps work as keys.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { PNG } from 'pngjs';
import {
  assertSamePicture, canvasPixels, heardTones, launchBrowser, listenToAudio, openWithVirtualTime, pageStatus,
  quietStates, sampleBack, startServer, waitFor,
} from './support.mjs';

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

const ratio = 3;
const upright = { width: 390, height: 844, deviceScaleFactor: ratio, isMobile: true, hasTouch: true };
const onItsSide = { ...upright, width: 844, height: 390, isLandscape: true };

async function layoutOf(page) {
  return page.evaluate(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { id: e.id, left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    return {
      screen: box(document.getElementById('screen')),
      controls: [...document.querySelectorAll('#bar > *')].filter((e) => e.offsetParent !== null).map(box),
      scrollWidth: document.documentElement.scrollWidth,
      scrollHeight: document.documentElement.scrollHeight,
    };
  });
}

const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// The picture fills one side of the room at the 4:3 shape; the controls
// lie inside the viewport, each on one line at a thumb's size, apart from
// each other and from the picture; the page does not scroll.
async function assertPhoneLayout(page, viewport, what) {
  const { screen, controls, scrollWidth, scrollHeight } = await layoutOf(page);
  const w = screen.width * ratio;
  const h = screen.height * ratio;
  assert.ok(Math.abs(h - (w * 3) / 4) <= ratio, `${what}: the picture is ${w}x${h} device pixels, not 4:3`);
  if (viewport.width < viewport.height)
    assert.ok(Math.abs(w - viewport.width * ratio) < 0.5, `${what}: the picture is ${w} device pixels wide, not the width`);
  else
    assert.ok(Math.abs(h - viewport.height * ratio) < 0.5, `${what}: the picture is ${h} device pixels high, not the height`);
  assert.ok(scrollWidth <= viewport.width && scrollHeight <= viewport.height,
    `${what}: the page is ${scrollWidth}x${scrollHeight}, larger than the viewport`);
  assert.ok(controls.length >= 5, `${what}: ${controls.map((c) => c.id)} shown`);
  for (const c of controls) {
    assert.ok(c.left >= 0 && c.top >= 0 && c.right <= viewport.width && c.bottom <= viewport.height,
      `${what}: #${c.id} at ${c.left},${c.top}-${c.right},${c.bottom} is outside the viewport`);
    assert.ok(!overlap(c, screen), `${what}: #${c.id} is over the picture`);
    if (c.id !== 'state') assert.ok(c.width >= 40 && c.height >= 40, `${what}: #${c.id} is ${c.width}x${c.height}`);
    for (const d of controls)
      if (d !== c) assert.ok(!overlap(c, d), `${what}: #${c.id} and #${d.id} overlap`);
  }
  return screen;
}

// A screenshot, sampled at the centre of each of the picture's pixels,
// shows the state: no pixel smeared or dropped.
async function assertScreenshot(page, screen, state, what) {
  const png = PNG.sync.read(Buffer.from(await page.screenshot({ type: 'png' })));
  const rect = {
    x: Math.round(screen.left * ratio), y: Math.round(screen.top * ratio),
    w: Math.round(screen.width * ratio), h: Math.round(screen.height * ratio),
  };
  assertSamePicture({ width: state.width, height: state.height, rgb: sampleBack(png, rect, state.width, state.height) },
    state, `${what} screenshot`);
}

const cases = [
  { query: 'demo=kob2&keys=0.5:x', seconds: 20, what: 'KOB2 flag (mode 13h)' },
  { query: 'demo=kob', seconds: 0.3, what: 'KOB info screen (text mode)' },
];

for (const { query, seconds, what } of cases) {
  test(`phone upright and on its side: ${what} fills the screen exactly, the controls beside it`, async () => {
    const [state] = await quietStates(query, [seconds]);
    const url = `${server.url}?${query}&clock=virtual&pause_at=${state.pauseAt}`;
    const page = await openWithVirtualTime(chromium.browser, url, Math.ceil(seconds + 1) * 1000, upright);
    try {
      const session = await page.createCDPSession();
      await session.send('Emulation.setVirtualTimePolicy', { policy: 'advance' });
      assert.equal((await pageStatus(page)).paused, true, `${url}: paused`);
      assertSamePicture(await canvasPixels(page), state, `${url} canvas`);
      for (const viewport of [upright, onItsSide, upright]) {
        await page.setViewport(viewport);
        const where = `${what} at ${viewport.width}x${viewport.height}`;
        // The page lays itself out again when it sees the new size.
        await waitFor(`the layout at ${viewport.width}x${viewport.height}`, async () => {
          const { screen: s } = await layoutOf(page);
          const side = viewport.width < viewport.height ? s.width : s.height;
          return Math.abs(side - Math.min(viewport.width, viewport.height)) < 0.5;
        }, 5000).catch(() => {});
        const screen = await assertPhoneLayout(page, viewport, where);
        await assertScreenshot(page, screen, state, where);
      }
    } finally {
      await page.close();
    }
  });
}

test('phone: a tap is a key and starts the sound, a double tap neither zooms nor goes full screen, ESC ends', async () => {
  const page = await chromium.browser.newPage();
  try {
    await page.setViewport(upright);
    await listenToAudio(page);
    await page.goto(`${server.url}?demo=kob2`);
    await waitFor('the info screen', async () => (await pageStatus(page)).frames > 0);
    assert.equal(await page.$eval('#escape', (b) => b.hidden), false, 'the ESC button is shown on a touch screen');
    await page.touchscreen.tap(195, 300);
    await waitFor('mode 13h', async () => (await pageStatus(page)).width === 320);
    const heard = await heardTones(page, 2);
    assert.ok(heard.states.includes('running'), `the audio context ran after the tap (${heard.states})`);
    assert.equal((await pageStatus(page)).soundBlocked, false, 'no "Sound on" button after the tap');
    await page.touchscreen.tap(195, 300);
    await page.touchscreen.tap(195, 300);
    await new Promise((done) => setTimeout(done, 500));
    const view = await page.evaluate(() => ({
      scale: window.visualViewport.scale, x: window.scrollX, y: window.scrollY, full: document.fullscreenElement !== null,
    }));
    assert.deepEqual(view, { scale: 1, x: 0, y: 0, full: false }, 'after a double tap');
    await page.tap('#escape');
    await waitFor('the end', async () => (await pageStatus(page)).ended);
  } finally {
    await page.close();
  }
});
