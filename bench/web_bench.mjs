// KOB2 in headless Chromium with the real clock (the key that leaves the
// info screen is pressed, so the melody plays), for 30 s (or the seconds
// given), twice: once measured, once traced; and between the two, for the
// same time in the same browser, the floor (bench/web_floor.html): a bare
// page that draws a picture changing as much as KOB2's at the same rate on
// the same enlarged canvas and plays a continuous tone. Reports:
//   the CPU time of Chromium's renderer and GPU processes over the run, as
//     a share of one core (and the audio service's, for information), for
//     the site's page and for the floor, and their ratio;
//   the period between the frames the display showed, from Chromium's
//     trace (mean and 99th percentile), and between the canvas updates of
//     the page;
//   page load (navigation start) to the first frame drawn;
//   the site's size, raw and gzip-compressed.
// Needs the site (scripts/build-web) and the web tests' npm packages
// (scripts/install-deps-web --tests).
// Usage: node bench/web_bench.mjs [SECONDS]
import { readdir, readFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { launchBrowser, pageStatus, siteDir, startServer, waitFor } from '../tests/web/support.mjs';

const seconds = Number(process.argv[2] || 30);
const ticksPerSecond = 100; // USER_HZ of /proc/PID/stat

async function processTree(rootPid) {
  const all = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // Chromium rewrites the command lines of the processes it forks into
      // one string: read words either way.
      const cmdline = (await readFile(`/proc/${entry}/cmdline`, 'utf8')).split(/[\0 ]/);
      all.push({ pid: Number(entry), ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]), cmdline });
    } catch {
      // the process ended meanwhile
    }
  }
  const inTree = new Set([rootPid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) {
      if (!inTree.has(p.pid) && inTree.has(p.ppid)) {
        inTree.add(p.pid);
        grew = true;
      }
    }
  }
  return all.filter((p) => inTree.has(p.pid));
}

function kindOf(cmdline) {
  const type = cmdline.find((a) => a.startsWith('--type='));
  if (!type) return 'browser';
  if (type === '--type=utility' && cmdline.some((a) => a.includes('audio'))) return 'audio';
  return type.slice('--type='.length);
}

async function cpuTicks(rootPid) {
  const byKind = {};
  for (const p of await processTree(rootPid)) {
    const kind = kindOf(p.cmdline);
    byKind[kind] = (byKind[kind] || 0) + p.ticks;
  }
  return byKind;
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mean = sorted.reduce((s, v) => s + v, 0) / sorted.length;
  const p99 = sorted[Math.min(sorted.length - 1, Math.floor(0.99 * sorted.length))];
  return { mean, p99, count: sorted.length };
}

async function siteSize() {
  let raw = 0;
  let gzip = 0;
  for (const name of await readdir(siteDir)) {
    const bytes = await readFile(join(siteDir, name));
    raw += bytes.length;
    gzip += gzipSync(bytes, { level: 9 }).length;
  }
  return { raw, gzip };
}

// The CPU time that the browser's processes spent while `during()` ran,
// by kind of process, as a share of one core.
async function cpuShare(browser, during) {
  const rootPid = browser.process().pid;
  const before = await cpuTicks(rootPid);
  const startMs = Date.now();
  await during();
  const after = await cpuTicks(rootPid);
  const wallS = (Date.now() - startMs) / 1000;
  const share = (kind) => (((after[kind] || 0) - (before[kind] || 0)) / ticksPerSecond / wallS) * 100;
  return { wallS, share };
}

const sleepS = (s) => new Promise((done) => setTimeout(done, s * 1000));

// Plays KOB2 in a new page for `seconds` after the greeting began; with
// `traced`, Chromium traces the display's frames meanwhile.
async function play(browser, url, traced) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 800 });
  if (traced) await page.tracing.start({ categories: ['disabled-by-default-display.framedisplayed'] });
  await page.goto(url);
  await waitFor('the info screen', async () => (await pageStatus(page)).frames > 0);
  const loadToFirstFrameMs = (await pageStatus(page)).firstFrameMs;
  await page.keyboard.press('x');
  await waitFor('the greeting', async () => (await pageStatus(page)).width === 320);

  const framesBefore = (await pageStatus(page)).frames;
  const { wallS, share } = await cpuShare(browser, () => sleepS(seconds));
  const status = await pageStatus(page);
  const trace = traced ? JSON.parse(new TextDecoder().decode(await page.tracing.stop())) : null;
  await page.close();
  return { loadToFirstFrameMs, wallS, share, updates: status.frames - framesBefore, machineMs: status.machineMs, trace };
}

// The floor page for `seconds` from its first picture, its tone started by
// a key press as KOB2's melody is.
async function playFloor(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 800 });
  await page.goto(url);
  await waitFor('the floor\'s first picture', () => page.evaluate(() => window.floorStatus && window.floorStatus.frames > 0));
  await page.keyboard.press('x');
  const framesBefore = await page.evaluate(() => window.floorStatus.frames);
  const { wallS, share } = await cpuShare(browser, () => sleepS(seconds));
  const frames = (await page.evaluate(() => window.floorStatus.frames)) - framesBefore;
  await page.close();
  return { wallS, share, frames };
}

const server = await startServer();
const floorServer = await startServer(dirname(fileURLToPath(import.meta.url)));
const chromium = await launchBrowser();
try {
  // The CPU time is measured in a run of its own: tracing, even of one
  // category, costs the measured processes CPU time. A second run of the
  // same stretch of the demo traces the display's frames.
  const measured = await play(chromium.browser, `${server.url}?demo=kob2`, false);
  // KOB2 shows its scroller (a band of the picture changes) until 24 s
  // after the greeting began, then the flag (70% of it).
  const floor = await playFloor(chromium.browser, `${floorServer.url}web_floor.html?band_s=24`);
  const traced = await play(chromium.browser, `${server.url}?demo=kob2`, true);

  const { share, wallS } = measured;
  const renderer = share('renderer');
  const gpu = share('gpu-process');
  console.log(`web_bench: KOB2, real clock, ${wallS.toFixed(1)} s after the greeting began`);
  console.log(`CPU: renderer ${renderer.toFixed(2)}% + GPU process ${gpu.toFixed(2)}% = ` +
    `${(renderer + gpu).toFixed(2)}% of one core (goal 10%); audio service ${share('audio').toFixed(2)}%, ` +
    `browser ${share('browser').toFixed(2)}%`);
  const floorRenderer = floor.share('renderer');
  const floorGpu = floor.share('gpu-process');
  console.log(`floor: renderer ${floorRenderer.toFixed(2)}% + GPU process ${floorGpu.toFixed(2)}% = ` +
    `${(floorRenderer + floorGpu).toFixed(2)}% of one core; audio service ${floor.share('audio').toFixed(2)}% ` +
    `(${floor.frames} pictures in ${floor.wallS.toFixed(1)} s); the page costs ` +
    `${((renderer + gpu) / (floorRenderer + floorGpu)).toFixed(2)} times the floor`);

  const events = traced.trace.traceEvents || traced.trace;
  const draws = events.filter((e) => e.name === 'Display::FrameDisplayed').map((e) => e.ts / 1000);
  draws.sort((a, b) => a - b);
  // The trace ends with the traced run: its last `seconds`.
  const recent = draws.filter((t) => t >= draws[draws.length - 1] - seconds * 1000);
  if (recent.length > 1) {
    const s = stats(recent.slice(1).map((t, i) => t - recent[i]));
    console.log(`frames displayed (trace): ${s.count + 1}, period mean ${s.mean.toFixed(2)} ms, p99 ${s.p99.toFixed(2)} ms`);
  } else {
    console.log('frames displayed (trace): none in the trace');
  }
  console.log(`canvas updates: ${measured.updates}, mean period ${((wallS * 1000) / measured.updates).toFixed(2)} ms ` +
    `(machine time ${(measured.machineMs / 1000).toFixed(1)} s)`);
  console.log(`load to first frame: ${measured.loadToFirstFrameMs.toFixed(1)} ms`);
  const size = await siteSize();
  console.log(`site: ${size.raw} bytes, ${size.gzip} bytes gzip-compressed (goal under 300 KB)`);
} finally {
  await chromium.close();
  await server.close();
  await floorServer.close();
}
