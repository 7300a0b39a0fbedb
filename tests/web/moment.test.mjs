// A link to a moment (?t=): the page starts showing the picture the
// unbroken run shows at that machine time, with nothing drawn or played on
// the way, and its bar makes such a link for the moment on display.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  canvasPixels, checkLateStart, launchBrowser, nativeStates, openWithVirtualTime, pageStatus, startServer,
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
    await checkLateStart(page, server.url);
  } finally {
    await page.close();
  }
});
