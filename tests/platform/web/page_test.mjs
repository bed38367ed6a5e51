// The game's page in a real browser against a real fishtap-server that serves it under /play/: a whole run
// of a simulated child and examiner whose every press is a real touch event (the page asks for a press, this
// test touches the screen there through the DevTools protocol), with the device's motion emulated. Checked:
// the server stored SignUp, export and gyro under one user; the trial table the page uploaded is byte for
// byte the one `fishtap simulate` writes natively for the same seed, child, level asset and fixed frame step
// (1/60 s) on a screen of the same pixels (1080 x 1920); the motion table carries the emulated readings; a
// tab closed in the middle of a run keeps its rows in the browser's storage and sends them at the next visit.
//
//   node page_test.mjs --server BIN --fishtap BIN --play DIR --levels FILE [--chromium BIN] [--shots DIR]
//
// Exits 0 when every check passed; each check is printed.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, dirname, basename } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
// The results site's browser test installs the DevTools client (tests/site/package.json); this test uses it.
const require = createRequire(join(here, '../../site/package.json'));
const puppeteer = require('puppeteer-core');

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
// The server refuses a weak read token: 256 random bits.
const token = randomBytes(32).toString('hex');
const appId = '3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12';
const seed = '5';
const child = JSON.stringify({ reactionMean: 0.5, touchesPerTrial: 0.5 });
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`); return ok; };

const scratch = mkdtempSync(join(tmpdir(), 'fishtap-page-'));
const server = spawn(args.server, ['--port', '0', '--db', join(scratch, 'server.db'), '--read-token', token,
                                   '--app-id', appId, '--play-dir', args.play],
                     { stdio: ['ignore', 'pipe', 'ignore'] });
let browser;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
try {
  const url = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on (http:\/\/\S+)/);
      if (m) resolve(m[1]);
    });
    server.on('exit', () => reject(new Error('fishtap-server ended: ' + out)));
  });
  const admin = async (path) => {
    const r = await fetch(url + path, { headers: { Authorization: `Bearer ${token}` } });
    return r.ok ? (path.endsWith('/file') ? r.text() : r.json()) : null;
  };

  // The server serves the page's files with their types, compressed, and answers a repeat with 304.
  const wasm = await fetch(`${url}/play/fishtap.wasm`, { headers: { 'Accept-Encoding': 'gzip' } });
  check(wasm.status === 200 && wasm.headers.get('content-type') === 'application/wasm' &&
        wasm.headers.get('content-encoding') === 'gzip', '/play/fishtap.wasm is application/wasm, sent compressed');
  const etag = wasm.headers.get('etag');
  const again = await fetch(`${url}/play/fishtap.wasm`, { headers: { 'Accept-Encoding': 'gzip', 'If-None-Match': etag } });
  check(again.status === 304 && wasm.headers.get('cache-control') === 'no-cache', 'an unchanged file is answered 304');
  check((await fetch(`${url}/play/..%2Fserver.db`)).status === 404, 'nothing outside the page folder is served');

  const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
                 `--user-data-dir=${join(scratch, 'profile')}`];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: args.chromium || '/usr/bin/chromium', headless: true, args: flags });

  // Opens the page with the given address; the motion sensors are set before the page listens. `init` runs
  // in the page before its own scripts.
  async function open(query, viewport, context = browser, init = null) {
    const page = await context.newPage();
    if (init) await page.evaluateOnNewDocument(init);
    page.on('console', (m) => { if (process.env.FISHTAP_PAGE_LOG) console.log('page: ' + m.text()); });
    await page.setViewport(viewport);
    const cdp = await page.createCDPSession();
    for (const [type, xyz] of [['accelerometer', { x: 0.5, y: 0.2, z: 9.8 }], ['linear-acceleration', { x: 0.5, y: 0.2, z: 0 }],
                               ['gravity', { x: 0, y: 0, z: 9.8 }], ['gyroscope', { x: 0, y: 0, z: 0 }]]) {
      await cdp.send('Emulation.setSensorOverrideEnabled', { enabled: true, type }).catch(() => {});
      await cdp.send('Emulation.setSensorOverrideReadings', { type, reading: { xyz } }).catch(() => {});
    }
    await page.goto(`${url}/play/${query}`);
    return { page, cdp };
  }
  // Touches the screen wherever the page asks, until its run ends or `until` says to stop.
  async function play(page, cdp, until, limitMs) {
    const started = Date.now();
    let touches = 0;
    while (Date.now() - started < limitMs) {
      const state = await page.evaluate(() => ({
        taps: window.Module && Module.tapRequests ? Module.tapRequests.splice(0) : [],
        outcome: window.fishtapOutcome,
      }));
      for (const t of state.taps) {
        const point = { x: t.x, y: t.y, id: 1 };
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point] });
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
        ++touches;
      }
      if (state.outcome !== undefined) return { outcome: state.outcome, touches };
      if (until && (await until())) return { outcome: undefined, touches };
      if (state.taps.length === 0) await sleep(2);
    }
    return { outcome: 'timed out', touches };
  }

  // The whole run with a fixed step, on the native headless screen's pixels.
  const query = `?child=${encodeURIComponent(child)}&seed=${seed}&levels=/play/levels/${basename(args.levels)}` +
                `&fps=60&taps=external`;
  const { page, cdp } = await open(query, { width: 540, height: 960, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
  const run = await play(page, cdp, null, 240000);
  check(run.outcome === 'exit 0', `the run ended with exit 0 (${run.outcome}) after ${run.touches} touches`);
  const users = (await admin('/admin/users')) || [];
  check(users.length === 1, `one test user was registered (${users.length})`);
  const uploads = users.length ? (await admin(`/admin/users/${users[0].id}/uploads`)) || [] : [];
  const names = uploads.map((u) => u.fileName).sort();
  check(JSON.stringify(names) === JSON.stringify(['SignUp', 'export', 'gyro']),
        `SignUp, export and gyro were stored under that user (${names.join(', ')})`);
  const text = async (name) => {
    const u = uploads.find((x) => x.fileName === name);
    return u ? admin(`/admin/uploads/${u.id}/file`) : '';
  };
  const native = join(scratch, 'native');
  writeFileSync(join(scratch, 'child.json'), child);
  execFileSync(args.fishtap, ['simulate', '--levels', args.levels, '--data-dir', native, '--seed', seed, '--fps', '60',
                              '--child', join(scratch, 'child.json'), '--no-upload'], { stdio: 'ignore' });
  const nativeTrials = readFileSync(join(native, 'export.txt'), 'utf8');
  const pageTrials = await text('export');
  check(pageTrials === nativeTrials && nativeTrials.split('\n').length > 2,
        `the page's trial table equals the native run's byte for byte (${pageTrials.length} and ${nativeTrials.length} bytes)`);
  if (pageTrials !== nativeTrials) {
    writeFileSync(join(here, 'page-export.txt'), pageTrials);
    writeFileSync(join(here, 'native-export.txt'), nativeTrials);
  }
  const motion = (await text('gyro')).split('\n').slice(1).filter(Boolean);
  const accZ = motion.map((line) => parseFloat(line.split('  ,  ')[7]));
  check(motion.length > 0 && accZ.every((z) => Math.abs(z + 0.999) < 0.02),
        `the motion table holds the emulated readings (${motion.length} rows, Acc_Z ${accZ[0]})`);
  await page.close();

  // A tab closed in the middle of its run keeps what its autosaves held, and the next visit sends it.
  const firstUser = users.length ? users[0].id : '';
  // In a profile of its own (no earlier run's files), in real time, so the run is still going when it has a
  // few rows. The page's presses and its frames are watched from outside the app: each press's
  // event.timeStamp and when its handler ran, and each animation frame's time and when its callback ran,
  // with the number of the engine frame it ran.
  const watch = () => {
    window.watched = { presses: [], frames: [] };
    window.addEventListener('pointerdown', (e) => window.watched.presses.push([e.timeStamp, performance.now()]), true);
    let module;
    Object.defineProperty(window, 'fishtapModule', {
      get: () => module,
      set: (m) => {
        module = m;
        // The module's own export, not its first-call wrapper, which would put the export back in its place.
        m._fishtap_frame = (time) => {
          const called = performance.now();
          const n = m.asm.fishtap_frame(time);
          window.watched.frames.push([n, time, called]);
          return n;
        };
      },
    });
  };
  const profile = await browser.createBrowserContext();
  const second = await open(`?child=${encodeURIComponent(child)}&seed=9&levels=/play/levels/${basename(args.levels)}&taps=external`,
                            { width: 540, height: 960, deviceScaleFactor: 2, hasTouch: true, isMobile: true }, profile, watch);
  const rowsStored = async () => second.page.evaluate(() => {
    try { return Module.FS.readFile('/data/export_autosave.txt', { encoding: 'utf8' }).split('\n').length - 1; } catch (e) { return 0; }
  });
  await play(second.page, second.cdp, async () => (await rowsStored()) >= 5, 120000);
  const kept = await rowsStored();

  // In real time a response is stamped with its touch's own time and taken by the first frame after the
  // touch reached the page: timing.csv's press time and reaction time are the touch's timeStamp on the app's
  // clock, to the millisecond, and its press frame is the first whose callback ran after the touch's handler.
  const seen = await second.page.evaluate(() => ({
    origin: fishtapModule._fishtap_clock_origin(),
    timing: Module.FS.readFile('/data/timing.csv', { encoding: 'utf8' }),
    ...window.watched,
  }));
  const header = seen.timing.split('\n')[0].split(',');
  const column = (row, name) => row[header.indexOf(name)];
  const responses = seen.timing.split('\n').slice(1).filter(Boolean).map((line) => line.split(','))
    .filter((row) => column(row, 'press_event_s') !== '');
  const frames = new Map(seen.frames.map(([n, time, called]) => [n, { time, called }]));
  const wrong = responses.map((row) => {
    const at = seen.origin + 1000 * Number(column(row, 'press_event_s'));
    const [stamp, handled] = seen.presses.reduce((best, p) => (Math.abs(p[0] - at) < Math.abs(best[0] - at) ? p : best),
                                                 [-Infinity, 0]);
    const n = Number(column(row, 'press_frame'));
    const [taker, before] = [frames.get(n), frames.get(n - 1)];
    // The reaction time from the touch's own stamp and the stimulus's onset (a heard one's at the output).
    const onset = Number(column(row, column(row, 'mode') === 'Auditory' ? 'audio_onset_s' : 'onset_s'));
    const rt = (stamp - seen.origin) / 1000 - onset;
    const problems = [];
    if (!(Math.abs(stamp - at) < 1)) problems.push(`stamped ${at.toFixed(3)} ms, touched ${stamp.toFixed(3)} ms`);
    if (!(Math.abs(rt - Number(column(row, 'rt_event_s'))) < 0.001)) problems.push(`rt_event_s ${column(row, 'rt_event_s')} for ${rt}`);
    if (!(taker && before && before.called < handled && handled <= taker.called && stamp <= taker.time))
      problems.push(`touched at ${stamp} ms, handled at ${handled} ms, taken by frame ${n} (${JSON.stringify(taker)}) ` +
                    `after frame ${n - 1} (${JSON.stringify(before)})`);
    return problems.length ? `trial ${row[0]}: ${problems.join(', ')}` : null;
  }).filter(Boolean);
  check(responses.length > 0 && wrong.length === 0,
        `each of ${responses.length} responses in real time carries its touch's time and is taken by the next frame` +
        (wrong.length ? ` (${wrong.join('; ')})` : ''));
  await sleep(400);  // the page hands its files to the browser's storage every 0.2 s
  await second.page.close({ runBeforeUnload: false });
  const third = await open('', { width: 540, height: 960, deviceScaleFactor: 2, hasTouch: true, isMobile: true }, profile);
  let arrived = null;
  for (let i = 0; i < 100 && arrived === null; ++i) {
    await sleep(200);
    for (const u of ((await admin('/admin/users')) || []).filter((x) => x.id !== firstUser)) {
      const e = ((await admin(`/admin/users/${u.id}/uploads`)) || []).find((x) => x.fileName === 'export');
      if (e) arrived = await admin(`/admin/uploads/${e.id}/file`);
    }
  }
  const arrivedRows = arrived ? arrived.split('\n').length - 1 : 0;
  check(kept >= 5 && kept < 10 && arrivedRows >= kept,
        `a tab closed after ${kept} of 10 rows sent them at the next visit (${arrivedRows} rows arrived)`);
  await third.page.close();
} catch (e) {
  check(false, 'the test ran: ' + (e.stack || e));
} finally {
  if (browser) await browser.close();
  server.kill();
  rmSync(scratch, { recursive: true, force: true });
}
console.log(failures.length === 0 ? 'all page checks passed' : `${failures.length} page checks failed`);
process.exit(failures.length === 0 ? 0 : 1);
