// A link to a moment (?t=): the page starts showing the picture the
// unbroken run shows at that machine time, with nothing drawn or played on
// the way, and its bar makes such a link for the moment on display.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  canvasPixels, launchBrowser, nativeStates, openWithVirtualTime, pageStatus, startServer, waitFor,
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

function assertSamePicture(actual, expected, what) {
  assert.equal(`${actual.width}x${actual.height}`, `${expected.width}x${expected.height}`, `${what}: picture size`);
  let differing = 0;
  for (let i = 0; i < expected.rgb.length; i += 3)
    if (actual.rgb.compare(expected.rgb, i, i + 3, i, i + 3) !== 0) differing += 1;
  assert.equal(differing, 0, `${what}: ${differing} pixels differ`);
}

// Times in KOB2's info screen, greeting, scroller and ball flag, inside a
// copy of KOB's flag and of KOB2's picture.
const cases = [
  { query: 'demo=kob2&keys=0.5:x', seconds: [1.5, 20, 125] },
  { query: 'demo=kob&args=NOINFO', seconds: [3] },
  { query: 'demo=kob2&args=N', seconds: [0.35] },
];

for (const { query, seconds } of cases) {
  test(`?t= shows the headless host's state at that time: ${query}`, async () => {
    const states = await nativeStates(`?${query}`, seconds);
    for (let i = 0; i < seconds.length; i += 1) {
      // Paused at the start time itself: the first picture the page draws.
      const url = `${server.url}?${query}&clock=virtual&t=${seconds[i]}&pause_at=${seconds[i]}`;
      const page = await openWithVirtualTime(chromium.browser, url, 2000);
      try {
        const status = await pageStatus(page);
        assert.equal(status.paused, true, `${url}: paused`);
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

test('a page started late plays nothing before its start, and its link types the keys again', async () => {
  const page = await chromium.browser.newPage();
  try {
    await page.evaluateOnNewDocument(() => {
      window.kobHeard = [];
      window.kobTest = { audio(samples, first) { window.kobHeard.push(first); } };
    });
    await page.goto(`${server.url}?demo=kob2&keys=0.5:x&t=20`);
    const first = await waitFor('the first picture', async () => {
      const s = await pageStatus(page);
      return s.frames > 0 ? s : null;
    });
    assert.ok(first.machineMs >= 20000, `the first picture is of ${first.machineMs} ms`);
    await page.keyboard.press('Shift'); // a gesture that lets the page play sound, no key for the demo
    await page.keyboard.press('y');
    await waitFor('sound', async () => (await page.evaluate(() => window.kobHeard.length)) > 2);
    const firstSample = Math.min(...await page.evaluate(() => window.kobHeard));
    assert.ok(firstSample >= 20 * 48000, `sound from sample ${firstSample}`);

    await page.click('#link');
    const link = await waitFor('the link', async () => (await pageStatus(page)).link);
    const params = new URL(link).searchParams;
    assert.equal(params.get('demo'), 'kob2');
    const t = Number(params.get('t'));
    const shownMs = (await pageStatus(page)).machineMs;
    assert.ok(t * 1000 > shownMs - 1000 && t > 20, `t=${t} for a picture of ${shownMs} ms`);
    const keys = params.get('keys').split(',');
    assert.equal(keys[0], '0.5:x');
    assert.equal(keys.length, 2, `keys=${params.get('keys')}`);
    assert.match(keys[1], /^\d+(\.\d+)?:y$/);
    assert.ok(Number(keys[1].split(':')[0]) > 20 && Number(keys[1].split(':')[0]) <= t, keys[1]);
    const shown = await page.evaluate(() => ({ text: document.getElementById('link-text').value,
      hidden: document.getElementById('link-text').hidden }));
    if (!shown.hidden) assert.equal(shown.text, link, 'the link shown where the clipboard is closed');
  } finally {
    await page.close();
  }
});
