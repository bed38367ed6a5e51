// The game's page in a real browser against a real fishtap-server that serves it under /play/: a whole run
// of a simulated child and examiner whose every press is a real touch event (the page asks for a press, this
// test touches the screen there through the DevTools protocol), with the device's motion emulated. Checked:
// the server stored SignUp, export and gyro under one user; the trial table the page uploaded is byte for
// byte the one `fishtap simulate` writes natively for the same seed, child, level asset and fixed frame step
// (1/60 s) on a screen of the same pixels (1080 x 1920); the motion table carries the emulated readings; in
// real time each response carries its touch's own time and is taken by the next frame; a tab closed in the
// middle of a run keeps its rows in the browser's storage and sends them at the next visit.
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
    // Kept outside the source tree for a look at the difference.
    const kept = mkdtempSync(join(tmpdir(), 'fishtap-page-tables-'));
    writeFileSync(join(kept, 'page-export.txt'), pageTrials);
    writeFileSync(join(kept, 'native-export.txt'), nativeTrials);
    console.log(`     both tables are in ${kept}`);
  }
  const motion = (await text('gyro')).split('\n').slice(1).filter(Boolean);
  const accZ = motion.map((line) => parseFloat(line.split('  ,  ')[7]));
  check(motion.length > 0 && accZ.every((z) => Math.abs(z + 0.999) < 0.02),
        `the motion table holds the emulated readings (${motion.length} rows, Acc_Z ${accZ[0]})`);
  await page.close();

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
  await play(second.page, second.cdp, async () => (await rowsStored()) >= 5, 120000);
  const kept = await rowsStored();

  // In real time a response is stamped with its touch's own time and taken by the first frame after the
  // touch reached the page: timing.csv's press time and reaction time are the touch's timeStamp on the app's
  // clock, to the millisecond, and its press frame is the first whose callback ran after the touch's handler.
  const taken = responses(await watched(second.page));
  const wrong = taken.filter((r) => r.problems.length).map((r) => `trial ${r.trial}: ${r.problems.join(', ')}`);
  check(taken.length > 0 && wrong.length === 0,
        `each of ${taken.length} responses in real time carries its touch's time and is taken by the next frame` +
        (wrong.length ? ` (${wrong.join('; ')})` : ''));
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
