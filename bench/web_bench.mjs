// KOB2 in headless Chromium with the real clock (the key that leaves the
// info screen is pressed, so the melody plays), for 30 s (or the seconds
// given), measured in one or more runs (RUNS) and then once traced. In each
// measured run the floor (bench/web_floor.html) plays at the same time in a
// browser of its own: a bare page that draws a picture changing as much as
// KOB2's at the same rate on the same enlarged canvas and plays a
// continuous tone, so that both see the same load on the machine. Reports:
//   for each run, the CPU time of each browser's renderer and GPU processes,
//     as a share of one core (and the audio service's, for information),
//     their ratio and the page's host turns a second; then the ratio's
//     least, median and greatest over the runs;
//   the period between the frames the display showed, from Chromium's
//     trace (mean and 99th percentile), and between the canvas updates of
//     the page;
//   page load (navigation start) to the first frame drawn;
//   the site's size, raw and gzip-compressed.
// Needs the site (scripts/build-web) and the web tests' npm packages
// (scripts/install-deps-web --tests).
// Usage: node bench/web_bench.mjs [SECONDS [RUNS]]
import { readdir, readFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { launchBrowser, pageStatus, siteDir, startServer, waitFor } from '../tests/web/support.mjs';

const seconds = Number(process.argv[2] || 30);
const runs = Number(process.argv[3] || 1);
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
  for (const entry of await readdir(siteDir, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue; // the site has folders (its icons)
    const bytes = await readFile(join(entry.path, entry.name));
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

// KOB2 in a new page of `browser`, up to the greeting (the key that leaves
// the info screen pressed); with `traced`, Chromium traces the display's
// frames from the start.
async function openKob2(browser, url, traced) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 800 });
  if (traced) await page.tracing.start({ categories: ['disabled-by-default-display.framedisplayed'] });
  await page.goto(url);
  await waitFor('the info screen', async () => (await pageStatus(page)).frames > 0);
  const loadToFirstFrameMs = (await pageStatus(page)).firstFrameMs;
  await page.keyboard.press('x');
  await waitFor('the greeting', async () => (await pageStatus(page)).width === 320);
  return { page, loadToFirstFrameMs };
}

// The floor page from its first picture, its tone started by a key press
// as KOB2's melody is.
async function openFloor(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 800 });
  await page.goto(url);
  await waitFor('the floor\'s first picture', () => page.evaluate(() => window.floorStatus && window.floorStatus.frames > 0));
  await page.keyboard.press('x');
  return page;
}

// Both pages, each in a browser of its own, over the same `seconds`: the
// CPU time of each browser's processes as a share of one core, by kind.
async function playSideBySide(kob2Url, floorUrl) {
  const ours = await launchBrowser();
  const floor = await launchBrowser();
  try {
    const [{ page, loadToFirstFrameMs }, floorPage] =
      await Promise.all([openKob2(ours.browser, kob2Url, false), openFloor(floor.browser, floorUrl)]);
    const status = await pageStatus(page);
    const floorFrames = await floorPage.evaluate(() => window.floorStatus.frames);
    const oursBefore = await cpuTicks(ours.browser.process().pid);
    const floorBefore = await cpuTicks(floor.browser.process().pid);
    const startMs = Date.now();
    await sleepS(seconds);
    const oursAfter = await cpuTicks(ours.browser.process().pid);
    const floorAfter = await cpuTicks(floor.browser.process().pid);
    const wallS = (Date.now() - startMs) / 1000;
    const shareOf = (before, after) => (kind) => (((after[kind] || 0) - (before[kind] || 0)) / ticksPerSecond / wallS) * 100;
    const end = await pageStatus(page);
    return {
      wallS, loadToFirstFrameMs,
      share: shareOf(oursBefore, oursAfter),
      floorShare: shareOf(floorBefore, floorAfter),
      updates: end.frames - status.frames,
      turns: end.turns - status.turns,
      machineMs: end.machineMs,
      floorFrames: (await floorPage.evaluate(() => window.floorStatus.frames)) - floorFrames,
    };
  } finally {
    await ours.close();
    await floor.close();
  }
}

const server = await startServer();
const floorServer = await startServer(dirname(fileURLToPath(import.meta.url)));
try {
  // KOB2 shows its scroller (a band of the picture changes) until 24 s
  // after the greeting began, then the flag (70% of it).
  const floorUrl = `${floorServer.url}web_floor.html?band_s=24`;
  const measured = [];
  for (let i = 0; i < runs; i += 1) {
    const m = await playSideBySide(`${server.url}?demo=kob2`, floorUrl);
    const total = m.share('renderer') + m.share('gpu-process');
    const floorTotal = m.floorShare('renderer') + m.floorShare('gpu-process');
    m.ratio = total / floorTotal;
    measured.push(m);
    console.log(`run ${i + 1}: ${m.wallS.toFixed(1)} s after the greeting began: renderer ` +
      `${m.share('renderer').toFixed(2)}% + GPU process ${m.share('gpu-process').toFixed(2)}% = ${total.toFixed(2)}% ` +
      `of one core; beside it the floor ${m.floorShare('renderer').toFixed(2)}% + ` +
      `${m.floorShare('gpu-process').toFixed(2)}% = ${floorTotal.toFixed(2)}% (${m.floorFrames} pictures); ` +
      `${m.ratio.toFixed(2)} times the floor; ${(m.turns / m.wallS).toFixed(1)} host turns a second; audio service ` +
      `${m.share('audio').toFixed(2)}% (floor ${m.floorShare('audio').toFixed(2)}%)`);
  }
  const ratios = measured.map((m) => m.ratio).sort((a, b) => a - b);
  console.log(`web_bench: KOB2, real clock, ${runs} run(s) of ${seconds} s beside the floor: the page costs ` +
    `${ratios[0].toFixed(2)} / ${ratios[Math.floor(ratios.length / 2)].toFixed(2)} / ` +
    `${ratios[ratios.length - 1].toFixed(2)} times the floor (min / median / max)`);

  // Tracing, even of one category, costs the measured processes CPU time:
  // the display's frames are traced in a run of their own.
  const chromium = await launchBrowser();
  let traced;
  try {
    const { page } = await openKob2(chromium.browser, `${server.url}?demo=kob2`, true);
    await sleepS(seconds);
    traced = { trace: JSON.parse(new TextDecoder().decode(await page.tracing.stop())) };
    await page.close();
  } finally {
    await chromium.close();
  }
  const last = measured[measured.length - 1];
  const wallS = last.wallS;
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
  console.log(`canvas updates: ${last.updates}, mean period ${((wallS * 1000) / last.updates).toFixed(2)} ms ` +
    `(machine time ${(last.machineMs / 1000).toFixed(1)} s)`);
  console.log(`load to first frame: ${last.loadToFirstFrameMs.toFixed(1)} ms`);
  const size = await siteSize();
  console.log(`site: ${size.raw} bytes, ${size.gzip} bytes gzip-compressed (goal under 300 KB)`);
} finally {
  await server.close();
  await floorServer.close();
}
