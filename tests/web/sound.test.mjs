// The page's sound where the audio context never starts, as in a browser
// without a sound device (Firefox's resume() then never settles): the
// sound handed to the audio graph stays within the lead, each piece at a
// moment of its own.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, pageStatus, startServer, waitFor } from './support.mjs';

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

test('sound on an audio clock that never starts neither piles up nor overlaps', async () => {
  const page = await chromium.browser.newPage();
  try {
    await page.evaluateOnNewDocument(() => {
      // A context that stops at once and never starts again.
      window.AudioContext = class extends AudioContext {
        constructor(options) {
          super(options);
          super.suspend();
        }

        resume() {
          return new Promise(() => {});
        }
      };
      window.kobHeard = [];
      window.kobTest = {
        audio(samples, first, when, context) {
          window.kobHeard.push({ count: samples.length, when, state: context.state, now: context.currentTime });
        },
      };
    });
    await page.goto(`${server.url}?demo=kob2`);
    await waitFor('the info screen', async () => (await pageStatus(page)).frames > 0);
    const keyMs = (await pageStatus(page)).machineMs;
    await page.keyboard.press('x');
    // A second of the melody: four times what may wait.
    await waitFor('a second of the melody', async () => (await pageStatus(page)).machineMs > keyMs + 1000);
    const heard = await page.evaluate(() => window.kobHeard);
    assert.ok(heard.length > 0, 'sound reached the audio graph');
    for (const piece of heard)
      assert.deepEqual([piece.state, piece.now], ['suspended', heard[0].now], 'the clock stood still');
    const sampleRateHz = 48000;
    const ends = heard.map((p) => p.when + p.count / sampleRateHz);
    for (let i = 1; i < heard.length; i += 1)
      assert.ok(heard[i].when >= ends[i - 1] - 1e-9,
        `piece ${i} at ${heard[i].when} s overlaps the one before, which ends at ${ends[i - 1]} s`);
    const waitingS = heard.reduce((s, p) => s + p.count / sampleRateHz, 0);
    assert.ok(waitingS <= 0.3, `${waitingS.toFixed(3)} s of sound wait on a clock that stands`);
  } finally {
    await page.close();
  }
});
