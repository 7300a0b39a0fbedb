// What the web tests and the benchmark share: a static server for the
// site, headless Chromium and Firefox, the native tool's screen states and
// WAV files, comparisons of pictures, and waits on conditions with deadlines.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { promisify } from 'node:util';
import puppeteer from 'puppeteer-core';

const run = promisify(execFile);
const root = resolve(new URL('../..', import.meta.url).pathname);
export const siteDir = resolve(process.env.WEB_TEST_SITE || join(root, 'build-web/site'));
export const nativeBin = resolve(process.env.WEB_TEST_NATIVE_BIN || join(root, 'build/bin'));
export const chromiumPath = process.env.WEB_TEST_CHROMIUM || '/usr/bin/chromium';
export const firefoxPath = process.env.WEB_TEST_FIREFOX || '/usr/bin/firefox-esr';

export function chromiumFlags(userDataDir) {
  const flags = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${userDataDir}`,
  ];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  return flags;
}

const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.psf': 'application/octet-stream', '.txt': 'text/plain', '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// A plain static server on the loopback interface, as any would serve the
// site (or another folder).
export async function startServer(dir = siteDir) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = normalize(join(dir, path.endsWith('/') ? path + 'index.html' : path));
    if (!file.startsWith(dir)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  // Closing also ends the connections kept alive: the site is then off the
  // network for a browser that visited it.
  const close = () => new Promise((done) => {
    server.close(done);
    server.closeAllConnections();
  });
  return { url: `http://127.0.0.1:${server.address().port}/`, close };
}

export async function launchBrowser() {
  const userDataDir = await mkdtemp(join(tmpdir(), 'kob-chromium-'));
  // Puppeteer adds its own --headless and --user-data-dir.
  const browser = await puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    userDataDir,
    args: chromiumFlags(userDataDir).filter((flag) => !flag.startsWith('--headless') && !flag.startsWith('--user-data-dir')),
  });
  return {
    browser,
    userDataDir,
    close: async () => {
      await browser.close();
      await rm(userDataDir, { recursive: true, force: true });
    },
  };
}

// Headless Firefox over WebDriver BiDi. The machines the tests run on have
// no sound device, where Firefox's audio context never starts (its resume()
// never settles); its mock audio stream runs the audio clock as Chromium's
// fake output does, so that the page plays as it would with speakers.
export async function launchFirefox() {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: firefoxPath,
    headless: true,
    extraPrefsFirefox: { 'media.cubeb.force_mock_context': true },
  });
  return { browser, close: () => browser.close() };
}

// Waits until `condition()` gives a true value and returns it; fails after
// `deadlineMs` saying what it waited for.
export async function waitFor(what, condition, deadlineMs = 30000, pollMs = 20) {
  const end = Date.now() + deadlineMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${deadlineMs} ms waiting for ${what}`);
    await new Promise((done) => setTimeout(done, pollMs));
  }
}

// Runs the page with Chromium's virtual time, so that machine time spent in
// waits costs no real time: returns once `budgetMs` of virtual time has
// passed (the page then stands still until it is closed). `prepare(page)`
// runs before the page loads. `browser` may also be a browser context.
export async function openWithVirtualTime(browser, url, budgetMs, viewport = { width: 1024, height: 800 },
  prepare = async () => {}) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  await prepare(page);
  const session = await page.createCDPSession();
  await session.send('Emulation.setVirtualTimePolicy', { policy: 'pause' });
  const expired = new Promise((done) => session.once('Emulation.virtualTimeBudgetExpired', done));
  await page.goto('about:blank');
  const navigation = page.goto(url);
  await session.send('Emulation.setVirtualTimePolicy', { policy: 'pauseIfNetworkFetchesPending', budget: budgetMs });
  await navigation;
  let timer;
  try {
    await Promise.race([expired, new Promise((_, fail) => {
      timer = setTimeout(() => fail(new Error(`virtual time budget of ${url} never ran out`)), 60000);
    })]);
  } finally {
    clearTimeout(timer);
  }
  return page;
}

export function pageStatus(page) {
  return page.evaluate(() => window.kobStatus);
}

// The canvas's own pixels, RGB.
export async function canvasPixels(page) {
  const { width, height, data } = await page.evaluate(() => {
    const image = window.kobPage.pixels();
    let text = '';
    for (let i = 0; i < image.data.length; i += 4)
      text += String.fromCharCode(image.data[i], image.data[i + 1], image.data[i + 2]);
    return { width: image.width, height: image.height, data: btoa(text) };
  });
  return { width, height, rgb: Buffer.from(data, 'base64') };
}

export function assertSamePicture(actual, expected, what) {
  assert.equal(`${actual.width}x${actual.height}`, `${expected.width}x${expected.height}`, `${what}: picture size`);
  if (actual.rgb.equals(expected.rgb)) return;
  let differing = 0;
  let first = -1;
  for (let i = 0; i < expected.rgb.length; i += 3) {
    if (actual.rgb.compare(expected.rgb, i, i + 3, i, i + 3) !== 0) {
      differing += 1;
      if (first < 0) first = i / 3;
    }
  }
  assert.fail(`${what}: ${differing} pixels differ, the first at (${first % expected.width}, ` +
    `${Math.floor(first / expected.width)})`);
}

// A page paused at machine time `quietTime(state)` shows the headless
// host's screen state `state`: halfway between its presentation and the
// first change of the next one (video memory then holds that state).
// Seconds convert to whole nanoseconds downwards: half a nanosecond to spare.
export const pauseTime = (ns) => ((ns + 0.5) / 1e9).toFixed(10);
export const quietTime = (state) => pauseTime(state.nextDrawnNs < 0 ? state.frameNs + 1e6
  : Math.floor((state.frameNs + state.nextDrawnNs) / 2));

export function readPpm(buffer) {
  const header = buffer.toString('latin1', 0, 32).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  if (!header) throw new Error('not a PPM file');
  return { width: Number(header[1]), height: Number(header[2]), rgb: buffer.subarray(header[0].length) };
}

// The headless host's screen states for the page's query at the given
// machine times (seconds): their pixels, frame number, presentation time,
// when the next state began, and whether it had by then (see
// tests/web/screen_states.cpp).
export async function nativeStates(query, seconds) {
  const dir = await mkdtemp(join(tmpdir(), 'kob-states-'));
  try {
    const { stdout } = await run(join(nativeBin, 'kob_screen_states'), [query, dir, seconds.join(',')]);
    const states = [];
    for (const line of stdout.trim().split('\n')) {
      const [index, , frame, frameNs, nextDrawnNs, clean] = line.split(' ');
      const image = readPpm(await readFile(join(dir, `${index}.ppm`)));
      states.push({
        ...image, frame: Number(frame), frameNs: Number(frameNs), nextDrawnNs: Number(nextDrawnNs), clean: clean === '1',
      });
    }
    return states;
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

// A native run's WAV (16-bit mono PCM) for the given KOB_ settings.
export async function nativeWav(program, args, environment) {
  const dir = await mkdtemp(join(tmpdir(), 'kob-wav-'));
  try {
    const wav = join(dir, 'out.wav');
    await run(join(nativeBin, program), args, {
      env: { ...process.env, ...environment, KOB_HOST: 'headless', KOB_WAV: wav },
    });
    const bytes = await readFile(wav);
    const dataAt = bytes.indexOf('data', 12, 'latin1');
    const samples = new Int16Array(bytes.buffer.slice(bytes.byteOffset + dataAt + 8, bytes.byteOffset + bytes.length));
    return Float32Array.from(samples, (s) => s / 32768);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

// The tones of a speaker recording, in order: runs of cycles of one
// frequency (measured between rising zero crossings, interpolated), with
// runs of the same tone joined. Runs shorter than `minCycles` are dropped
// (the turns between two tones).
export function tones(samples, rateHz = 48000, minCycles = 8) {
  const crossings = [];
  for (let i = 1; i < samples.length; i += 1) {
    if (samples[i - 1] < 0 && samples[i] >= 0) crossings.push(i - 1 + -samples[i - 1] / (samples[i] - samples[i - 1]));
  }
  const found = [];
  const close = (first, last) => {
    const cycles = last - first;
    if (cycles < minCycles) return;
    const hz = (cycles * rateHz) / (crossings[last] - crossings[first]);
    const previous = found[found.length - 1];
    if (previous === undefined || Math.abs(previous - hz) > hz * 0.002) found.push(hz);
  };
  let start = 0;
  for (let i = 1; i < crossings.length; i += 1) {
    const firstPeriod = crossings[start + 1] - crossings[start];
    const period = crossings[i] - crossings[i - 1];
    if (Math.abs(period - firstPeriod) <= firstPeriod * 0.01) continue;
    close(start, i - 1);
    start = i - 1;
  }
  if (crossings.length > 0) close(start, crossings.length - 1);
  return found;
}

// Samples a screenshot back to the picture's pixels: the centre of each
// enlarged pixel. `rect` is where the picture is, in the screenshot's pixels.
export function sampleBack(png, rect, width, height) {
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y += 1) {
    const py = rect.y + Math.floor(((y + 0.5) * rect.h) / height);
    for (let x = 0; x < width; x += 1) {
      const px = rect.x + Math.floor(((x + 0.5) * rect.w) / width);
      const from = (py * png.width + px) * 4;
      rgb.set(png.data.subarray(from, from + 3), (y * width + x) * 3);
    }
  }
  return rgb;
}

// The headless host's states quiet around the given machine times: the
// state on display at each, and the time in the middle of its quiet span.
export async function quietStates(query, seconds) {
  const near = await nativeStates(`?${query}`, seconds);
  const times = near.map(quietTime);
  const states = await nativeStates(`?${query}`, times);
  for (let i = 0; i < times.length; i += 1) {
    assert.equal(states[i].frame, near[i].frame, `${query}: the state presented at ${times[i]} s`);
    assert.ok(states[i].clean, `${query}: a later state was drawn by ${times[i]} s`);
  }
  return states.map((state, i) => ({ ...state, pauseAt: times[i] }));
}

// The sound the page hands to the audio graph, heard through
// `kobTest.audio` (set up by `listenToAudio` before the page loads).
// `heardTones` takes it over in small base64 pieces, since a big value
// handed over at once (Firefox's BiDi most of all) holds up the page long
// enough for the machine to skip sound. It returns the first `count`
// tones once one more has begun (the last may still be sounding), the
// audio context's states, and the schedule of the pieces on its clock.
export async function listenToAudio(page) {
  await page.evaluateOnNewDocument(() => {
    const heard = { pieces: [], states: [], schedule: [], taken: 0 };
    heard.take = () => {
      let text = '';
      for (; heard.taken < heard.pieces.length; heard.taken += 1) {
        const bytes = new Uint8Array(heard.pieces[heard.taken].buffer);
        for (let i = 0; i < bytes.length; i += 1) text += String.fromCharCode(bytes[i]);
      }
      return btoa(text);
    };
    window.kobHeard = heard;
    window.kobTest = {
      audio(samples, first, when, context) {
        heard.pieces.push(Float32Array.from(samples));
        if (!heard.states.includes(context.state)) heard.states.push(context.state);
        heard.schedule.push([first, samples.length, when]);
      },
    };
  });
}

export async function heardTones(page, count) {
  let samples = new Float32Array(0);
  const heard = await waitFor(`${count} tones`, async () => {
    const bytes = Buffer.from(await page.evaluate(() => window.kobHeard.take()), 'base64');
    if (bytes.length > 0) {
      const more = new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
      const joined = new Float32Array(samples.length + more.length);
      joined.set(samples);
      joined.set(more, samples.length);
      samples = joined;
    }
    const found = tones(samples);
    return found.length > count ? found : null;
  }, 30000, 200);
  const { states, schedule } = await page.evaluate(() => ({ states: window.kobHeard.states, schedule: window.kobHeard.schedule }));
  return { tones: heard.slice(0, count), states, schedule };
}

// Checks heard tones against the native WAV's, and that the pieces follow
// on in machine time and almost all of them on the audio clock too.
export function assertMelody(heard, expected) {
  for (let i = 0; i < expected.length; i += 1)
    assert.ok(Math.abs(heard.tones[i] - expected[i]) <= expected[i] * 0.001,
      `tone ${i}: ${heard.tones[i].toFixed(2)} Hz, the native WAV's is ${expected[i].toFixed(2)} Hz`);
  assert.ok(heard.states.includes('running'), `the audio context ran (${heard.states})`);
  let inStep = 0;
  const schedule = heard.schedule;
  for (let i = 1; i < schedule.length; i += 1) {
    const [first, , when] = schedule[i];
    const [previousFirst, previousCount, previousWhen] = schedule[i - 1];
    assert.equal(first, previousFirst + previousCount, `piece ${i} follows on in machine time`);
    if (Math.abs(when - (previousWhen + previousCount / 48000)) < 1e-6) inStep += 1;
  }
  assert.ok(inStep >= 0.9 * (schedule.length - 1), `${inStep} of ${schedule.length - 1} pieces in step with the audio clock`);
}

// A page opened at ?t=20 (KOB2 past its info screen) shows and plays
// nothing of the time before; a key typed there goes into the link to the
// moment on display, after the query's own keys.
export async function checkLateStart(page, siteUrl) {
  await page.evaluateOnNewDocument(() => {
    window.kobHeard = [];
    window.kobTest = { audio(samples, first) { window.kobHeard.push(first); } };
  });
  await page.goto(`${siteUrl}?demo=kob2&keys=0.5:x&t=20`);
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
}
