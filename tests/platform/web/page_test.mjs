// The game's page in a real browser against a real fishtap-server that serves it under /play/: a whole run
// of a simulated child and examiner whose every press is a real touch event (the page asks for a press, this
// test touches the screen there through the DevTools protocol), with the device's motion emulated. Checked:
// the server stored SignUp, export, gyro, timing and run under one user; the trial table the page uploaded is
// byte for byte the one `fishtap simulate` writes natively for the same seed, child, level asset and fixed frame step
// (1/60 s) on a screen of the same pixels (1080 x 1920), and so are the sign-up answers, typed through the
// page's hidden input with an input method's composition; the motion table carries the emulated readings. In
// real time: each response carries its touch's own time and is taken by the next frame; the page hidden
// behind another tab reads as a call (the trial it cut is flagged, the sound is suspended until the child
// continues); the sound runs and the screen is kept awake; closing the tab during the test asks first; a tab
// closed in the middle of a run keeps its rows in the browser's storage and sends them at the next visit.
// Where a browser plays no WebM, the story plays from its MP4.
//
//   node page_test.mjs --server BIN --fishtap BIN --play DIR --levels FILE [--chromium BIN]
//
// Exits 0 when every check passed; each check is printed.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join, basename } from 'node:path';
import { launchBrowser, openPage, parseArgs, phone, play, responses, sleep, startServer, watch, watched } from './harness.mjs';

const args = parseArgs(process.argv.slice(2));
// The server refuses a weak read token: 256 random bits.
const token = randomBytes(32).toString('hex');
const seed = '5';
const child = JSON.stringify({ reactionMean: 0.5, touchesPerTrial: 0.5 });
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`); return ok; };

const scratch = mkdtempSync(join(tmpdir(), 'fishtap-page-'));
let browser, server;
try {
  let url;
  ({ url, process: server } = await startServer(args.server, args.play, scratch, ['--read-token', token]));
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

  browser = await launchBrowser(args.chromium, join(scratch, 'profile'));
  const open = (query, viewport, context = browser, init = null) => openPage(context, `${url}/play/${query}`, viewport, init);

  // The whole run with a fixed step, on the native headless screen's pixels.
  const query = `?child=${encodeURIComponent(child)}&seed=${seed}&levels=/play/levels/${basename(args.levels)}` +
                `&fps=60&taps=external`;
  const { page, cdp } = await open(query, phone);
  const run = await play(page, cdp, null, 240000);
  check(run.outcome === 'exit 0', `the run ended with exit 0 (${run.outcome}) after ${run.touches} touches`);
  const users = (await admin('/admin/users')) || [];
  check(users.length === 1, `one test user was registered (${users.length})`);
  const uploads = users.length ? (await admin(`/admin/users/${users[0].id}/uploads`)) || [] : [];
  const names = uploads.map((u) => u.fileName).sort();
  // The committed deployment sends the timing audit and the run's record after the tables.
  check(JSON.stringify(names) === JSON.stringify(['SignUp', 'export', 'gyro', 'run', 'timing']),
        `SignUp, export, gyro, timing and run were stored under that user (${names.join(', ')})`);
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
    // Kept outside the source tree for a look at the difference.
    const kept = mkdtempSync(join(tmpdir(), 'fishtap-page-tables-'));
    writeFileSync(join(kept, 'page-export.txt'), pageTrials);
    writeFileSync(join(kept, 'native-export.txt'), nativeTrials);
    console.log(`     both tables are in ${kept}`);
  }
  // The simulated examiner typed every answer through the page's hidden input, each composed as an input
  // method composes it and then committed, and confirmed it with the Enter key.
  const nativeSignUp = readFileSync(join(native, 'SignUp.txt'), 'utf8');
  const pageSignUp = await text('SignUp');
  check(pageSignUp === nativeSignUp && /[\u0600-\u06FF]/.test(nativeSignUp),
        `the sign-up answers typed through the hidden input with a composition equal the native run's byte for byte ` +
        `(${pageSignUp.length} and ${nativeSignUp.length} characters)`);
  const motion = (await text('gyro')).split('\n').slice(1).filter(Boolean);
  const accZ = motion.map((line) => parseFloat(line.split('  ,  ')[7]));
  check(motion.length > 0 && accZ.every((z) => Math.abs(z + 0.999) < 0.02),
        `the motion table holds the emulated readings (${motion.length} rows, Acc_Z ${accZ[0]})`);
  await page.close();

  // Where a browser plays no WebM, the story comes in its second encoding (H.264 in MP4), which plays.
  {
    const noWebM = () => {
      const canPlay = HTMLMediaElement.prototype.canPlayType;
      HTMLMediaElement.prototype.canPlayType = function (type) { return /webm/i.test(type) ? '' : canPlay.call(this, type); };
    };
    const context = await browser.createBrowserContext();
    const { page: story } = await openPage(context, `${url}/play/?child=${encodeURIComponent(child)}&seed=${seed}` +
                                           `&levels=/play/levels/${basename(args.levels)}&fps=60`, phone, noWebM);
    let seen = null;
    for (let i = 0; i < 600 && !(seen && seen.time > 0.5); ++i) {
      await sleep(100);
      seen = await story.evaluate(() => {
        const v = document.getElementById('story');
        return v.src ? { src: v.src, time: v.currentTime, error: v.error && v.error.code, width: v.videoWidth } : null;
      });
    }
    check(seen && seen.src.endsWith('/assets/video/intro.mp4') && seen.time > 0.5 && !seen.error && seen.width > 0,
          `without WebM the story plays from its MP4 (${JSON.stringify(seen)})`);
    await context.close();
  }

  // A tab closed in the middle of its run keeps what its autosaves held, and the next visit sends it.
  const firstUser = users.length ? users[0].id : '';
  // In a profile of its own (no earlier run's files), in real time, so the run is still going when it has a
  // few rows. Its presses and frames are watched from outside the app.
  const profile = await browser.createBrowserContext();
  const second = await open(`?child=${encodeURIComponent(child)}&seed=9&levels=/play/levels/${basename(args.levels)}&taps=external`,
                            phone, profile, watch);
  const rowsStored = async () => second.page.evaluate(() => {
    try { return Module.FS.readFile('/data/export_autosave.txt', { encoding: 'utf8' }).split('\n').length - 1; } catch (e) { return 0; }
  });
  const lastTiming = async () => second.page.evaluate(() => {
    const lines = Module.FS.readFile('/data/timing.csv', { encoding: 'utf8' }).trim().split('\n');
    const header = lines[0].split(','), last = lines[lines.length - 1].split(',');
    return Object.fromEntries(header.map((name, i) => [name, last[i]]));
  });
  // Once a trial without a response has closed, the next one is open and unanswered: the page is put behind
  // another tab (hidden, no animation frames) for a second and a half, as a call takes a phone's screen.
  let hidden = null;
  const hideOnce = async () => {
    const rows = await rowsStored();
    if (hidden === null && rows >= 2 && rows < 8 && (await lastTiming()).press_event_s === '') {
      const at = await second.page.evaluate(() => performance.now());
      const away = await profile.newPage();
      await away.bringToFront();
      await sleep(1500);
      const state = await second.page.evaluate(() => document.visibilityState);
      await second.page.bringToFront();
      await away.close();
      hidden = { rows, at, back: await second.page.evaluate(() => performance.now()), state };
    }
    return hidden !== null && rows >= Math.max(5, hidden.rows + 2);
  };
  await play(second.page, second.cdp, hideOnce, 150000);
  const kept = await rowsStored();
  const table = await second.page.evaluate(() => Module.FS.readFile('/data/export_autosave.txt', { encoding: 'utf8' }));
  const flags = table.split('\n').slice(1).map((row) => row.split('  ,  ').at(-1).trim());
  check(hidden && hidden.state === 'hidden' && flags.slice(0, hidden.rows).every((f) => f === '0') &&
        flags[hidden.rows] === '1' && flags.slice(hidden.rows + 1).every((f) => f === '0'),
        `a page hidden behind another tab reads as a call: the trial it cut is the one flagged, and the run went on ` +
        `once the child pressed continue (hidden after ${hidden && hidden.rows} rows; flags ${flags.join(' ')})`);

  // In real time a response is stamped with its touch's own time and taken by the first frame after the
  // touch reached the page: timing.csv's press time and reaction time are the touch's timeStamp on the app's
  // clock, to the millisecond, and its press frame is the first whose callback ran after the touch's handler.
  const taken = responses(await watched(second.page));
  const wrong = taken.filter((r) => r.problems.length).map((r) => `trial ${r.trial}: ${r.problems.join(', ')}`);
  check(taken.length > 0 && wrong.length === 0,
        `each of ${taken.length} responses in real time carries its touch's time and is taken by the next frame` +
        (wrong.length ? ` (${wrong.join('; ')})` : ''));
  // Sound: the first touch made the page's audio context, which ran and started clips; the call's pause
  // suspended it, and continuing let it run again. The screen was kept awake.
  const { audio, wakeLocks } = await watched(second.page);
  const clips = audio.filter((a) => a[1] === 'clip' && a[2] > 0);
  const suspended = audio.find((a) => a[1] === 'suspended' && a[0] > hidden.at);
  const resumed = suspended && audio.find((a) => a[1] === 'running' && a[0] > suspended[0]);
  check(audio.length > 0 && audio[0][1] === 'made running' && clips.length > 0 && clips[0][0] < hidden.at &&
        suspended && resumed,
        `the page's sound ran, started ${clips.length} clips, was suspended through the call and ran again ` +
        `(${audio.filter((a) => a[1] !== 'clip').map((a) => a[1]).join(', ')})`);
  check(wakeLocks.some((w) => w[1] === 'screen' && w[2] === 'held'),
        `the screen was kept awake while the test ran (${wakeLocks.map((w) => w[1] + ' ' + w[2]).join(', ')})`);

  // Closing the tab while the test runs asks the browser's "leave?" question, and the quit guard logs the
  // refusal; the page stays when the person answers no.
  const dialogs = [], lines = [];
  second.page.on('dialog', async (d) => { dialogs.push(d.type()); await d.dismiss(); });
  second.page.on('console', (m) => lines.push(m.text()));
  await second.page.close({ runBeforeUnload: true });
  await sleep(1000);
  check(dialogs.includes('beforeunload') && !second.page.isClosed() &&
        lines.some((l) => l.includes('Quit blocked - test in progress')),
        `closing the tab during the test asked first (${dialogs.join(', ')}) and the refusal was logged`);
  await sleep(400);  // the page hands its files to the browser's storage every 0.2 s
  await second.page.close({ runBeforeUnload: false });
  const third = await open('', phone, profile);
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
  if (server) server.kill();
  rmSync(scratch, { recursive: true, force: true });
}
console.log(failures.length === 0 ? 'all page checks passed' : `${failures.length} page checks failed`);
process.exit(failures.length === 0 ? 0 : 1);
