// The page's budgets, measured in headless Chromium against a real fishtap-server on loopback (bench/web_budgets
// builds what it needs and runs this):
//
// - code: the module (fishtap.wasm, fishtap.js) and the page's own script, style and document as the server
//   sends them, gzipped; budget 600 KB;
// - load: from the start of the navigation (a profile of its own each time, nothing cached) to the run's
//   start (the app's clock set going: module downloaded and compiled, storage mounted, settings and level
//   asset read, scenes built) and to its first frame painted, median of five; from there on the app waits
//   only on the examiner, the child, the story and the narration, as on the desktop. Budget: the first trial
//   reachable within 3 s, so both within 3000 ms;
// - logic: the engine's step per frame in the page (a whole fixed-step run) against the same run natively
//   (web_step_native), both as wall time around the step; budget 2x;
// - input: a whole run in real time, every press a touch through the DevTools protocol: how many responses
//   the first frame after their touch took, and how long after its own time stamp the frame that took it
//   began.
//
//   node web_budgets.mjs --server BIN --play DIR --native BIN --levels FILE --settings FILE [--chromium BIN]
//
// Exits 1 when a budget is missed.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { launchBrowser, openPage, parseArgs, phone, play, responses, sleep, startServer, watch, watched }
  from '../tests/platform/web/harness.mjs';

const args = parseArgs(process.argv.slice(2));
const scratch = mkdtempSync(join(tmpdir(), 'fishtap-budgets-'));
const child = JSON.stringify({ reactionMean: 0.5, touchesPerTrial: 0.5 });
const seed = '5';
const levels = `/play/levels/${basename(args.levels)}`;
const missed = [];
const report = (what, value, budget, unit) => {
  const within = value <= budget;
  if (!within) missed.push(what);
  console.log(`${what.padEnd(44)} ${value.toFixed(1).padStart(9)} ${unit.padEnd(7)} budget ${budget} ${unit}: ` +
              (within ? 'within' : 'MISSED'));
};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

let server, browser;
try {
  // Code, as sent.
  const files = ['fishtap.wasm', 'fishtap.js', 'page.js', 'page.css', 'index.html'];
  const sizes = files.map((f) => statSync(join(args.play, f + '.gz')).size);
  files.forEach((f, i) => console.log(`  ${f}.gz ${(sizes[i] / 1024).toFixed(1)} KB`));
  report('code, gzipped', sizes.reduce((a, b) => a + b, 0) / 1024, 600, 'KB');

  let url;
  ({ url, process: server } = await startServer(args.server, args.play, scratch));
  browser = await launchBrowser(args.chromium, join(scratch, 'profile'));

  // Loads, each in a context of its own; times from the navigation's start (performance.now()'s zero).
  const starts = [], firsts = [];
  for (let i = 0; i < 5; ++i) {
    const context = await browser.createBrowserContext();
    const { page } = await openPage(context, `${url}/play/`, phone, watch);
    let seen = null;
    for (let j = 0; j < 200 && !(seen && seen.frames.length); ++j) {
      await sleep(25);
      seen = await page.evaluate(() => (window.fishtapModule && window.watched.frames.length
        ? { origin: fishtapModule._fishtap_clock_origin(), frames: window.watched.frames } : null));
    }
    if (!seen) throw new Error('the page drew no frame within 5 s');
    starts.push(seen.origin + 1000 / 60);  // the clock's zero is one frame before the run's start
    firsts.push(seen.frames[0][3]);
    await context.close();
  }
  console.log(`  run started  ${starts.map((t) => t.toFixed(0)).join(', ')} ms`);
  console.log(`  first frame  ${firsts.map((t) => t.toFixed(0)).join(', ')} ms`);
  report('load to the run started, median of 5', median(starts), 3000, 'ms');
  report('load to the first frame painted, median of 5', median(firsts), 3000, 'ms');

  // A whole run on a fixed step: the logic per frame.
  {
    const context = await browser.createBrowserContext();
    // The page presses its own canvas here, so the run waits on no round trip through the DevTools protocol.
    const { page } = await openPage(context, `${url}/play/?child=${encodeURIComponent(child)}&seed=${seed}` +
                                    `&levels=${levels}&fps=60`, phone, watch);
    // Polled rarely and cheaply: the page's own time is what is measured.
    let outcome;
    for (let i = 0; i < 2400 && outcome === undefined; ++i) {
      await sleep(100);
      outcome = await page.evaluate(() => window.fishtapOutcome);
    }
    if (outcome !== 'exit 0') throw new Error('the fixed-step run ended with ' + outcome);
    const logic = await page.evaluate(() => ({ ms: fishtapModule._fishtap_logic_ms(),
                                               frames: Math.max(...window.watched.frames.map(([n]) => n)) }));
    await context.close();
    // The native run takes a few hundredths of a second: the median of five.
    writeFileSync(join(scratch, 'child.json'), child);
    const natives = [1, 2, 3, 4, 5].map(() => execFileSync(args.native, [
      '--levels', args.levels, '--child', join(scratch, 'child.json'), '--seed', seed, '--fps', '60',
      '--settings', args.settings], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).match(/^logic (\S+) (\S+) (\d+)/m));
    const mean = median(natives.map((m) => Number(m[1]))), med = median(natives.map((m) => Number(m[2])));
    const frames = natives[0][3];
    const pageUs = (1000 * logic.ms) / logic.frames;
    console.log(`  logic per frame: page ${pageUs.toFixed(1)} us over ${logic.frames} frames, native ${Number(mean).toFixed(1)} us ` +
                `(median ${Number(med).toFixed(1)} us) over ${frames} frames`);
    report('logic per frame, page against native', pageUs / Number(mean), 2, 'x');
  }

  // A whole run in real time, pressed with touches.
  {
    const context = await browser.createBrowserContext();
    const { page, cdp } = await openPage(context, `${url}/play/?child=${encodeURIComponent(child)}&seed=${seed}` +
                                         `&levels=${levels}&taps=external`, phone, watch);
    const run = await play(page, cdp, null, 300000);
    if (run.outcome !== 'exit 0') throw new Error('the real-time run ended with ' + run.outcome);
    const seen = await watched(page);
    const taken = responses(seen);
    await context.close();
    const lengths = seen.frames.slice(1).map((f, i) => f[1] - seen.frames[i][1]);
    const busy = seen.frames.map((f) => f[3] - f[2]);
    console.log(`  ${seen.frames.length} frames: from one to the next median ${median(lengths).toFixed(1)} ms, ` +
                `worst ${Math.max(...lengths).toFixed(1)} ms; a frame's callback (logic and painting) median ` +
                `${median(busy).toFixed(1)} ms, worst ${Math.max(...busy).toFixed(1)} ms`);
    const first = taken.filter((r) => r.problems.length === 0);
    const spread = (what, xs) => `${what} median ${median(xs).toFixed(1)} ms, worst ${Math.max(...xs).toFixed(1)} ms`;
    const known = taken.filter((r) => r.taker);
    console.log(`  ${run.touches} touches, ${taken.length} responses; ` +
                spread("from a touch's time stamp to its handler:", known.map((r) => r.handled - r.stamp)) + '; ' +
                spread('from the handler to the callback of the frame that took it:',
                       known.map((r) => r.taker.called - r.handled)) + '; ' +
                spread("from the time stamp to that frame's own time:", known.map((r) => r.taker.time - r.stamp)));
    for (const r of taken.filter((x) => x.problems.length)) console.log(`  trial ${r.trial}: ${r.problems.join(', ')}`);
    report('responses not taken by the first frame after', taken.length - first.length, 0, '');
  }
} catch (e) {
  missed.push('the benchmark ran');
  console.log('the benchmark did not run to its end: ' + (e.stack || e));
} finally {
  if (browser) await browser.close();
  if (server) server.kill();
  rmSync(scratch, { recursive: true, force: true });
}
console.log(missed.length ? `budgets missed: ${missed.join('; ')}` : 'every budget held');
process.exit(missed.length ? 1 : 0);
