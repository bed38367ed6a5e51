// Screenshots of the game's page at a phone's (390 x 844 at ratio 3) and a tablet's (820 x 1180 at ratio 2)
// viewport, for docs/screenshots/web/: the default level asset played by the screenshots' simulated child
// (docs/screenshots/child.json, seed 1) on a fixed step of 1/30 s, held at chosen frames while each shot is
// taken. The page's run is the native headless run of the same seed frame for frame, so the frames are
// chosen from that run's timing audit: a fish, a shark and a heard trial a third of a second after their
// onsets, a trial half way with the tank half drained, the tutorial before the first trial, the end panel
// after the last trial, and set moments of the sign-up and the story (those of docs/screenshots/make.sh); the
// upload view is the last frame.
//
//   node screenshots.mjs --server BIN --fishtap BIN --play DIR --out DIR [--chromium BIN]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, openPage, parseArgs, sleep, startServer } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '../../..');
const args = parseArgs(process.argv.slice(2));
const fps = 30, seed = '1';
const childFile = join(root, 'docs/screenshots/child.json');
const scratch = mkdtempSync(join(tmpdir(), 'fishtap-shots-'));

// The frames, from the native run.
const printed = execFileSync(args.fishtap, ['simulate', '--seed', seed, '--fps', String(fps), '--child', childFile,
                                             '--no-upload', '--data-dir', join(scratch, 'native'),
                                             '--settings', join(root, 'config/deployment.json')],
                            { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
// The end panel is up from the last trial's end until the examiner's save, just before the end.
const lastFrame = Math.round(Number(printed.match(/simulated time: (\S+) s/)[1]) * fps);
const lines = readFileSync(join(scratch, 'native/timing.csv'), 'utf8').trim().split('\n');
const header = lines[0].split(',');
const trials = lines.slice(1).map((l) => Object.fromEntries(l.split(',').map((v, i) => [header[i], v])));
const onset = (type, mode) => Number(trials.find((t) => t.type === type && t.mode === mode).onset_frame);
const shots = [
  ['instructions', 1 * fps],
  ['signup_form', 13 * fps],
  ['signup_form_page2', 23 * fps],
  ['story', 35 * fps],
  ['tutorial', Number(trials[0].onset_frame) - 5 * fps],
  ['fish', onset('Fish', 'Visual') + fps / 3],
  ['shark', onset('Shark', 'Visual') + fps / 3],
  ['auditory_bubble', onset('Fish', 'Auditory') + fps / 3],
  ['tank', Number(trials[Math.floor(trials.length / 2)].onset_frame) + fps / 3],
  ['end_panel', lastFrame - fps / 3],
].sort((a, b) => a[1] - b[1]);

const { url, process: server } = await startServer(args.server, args.play, scratch);
const browser = await launchBrowser(args.chromium, join(scratch, 'profile'));
// The server and the browser go also when a shot fails.
try {
  const child = encodeURIComponent(readFileSync(childFile, 'utf8'));
  for (const [name, viewport] of [['phone', { width: 390, height: 844, deviceScaleFactor: 3 }],
                                  ['tablet', { width: 820, height: 1180, deviceScaleFactor: 2 }]]) {
    const context = await browser.createBrowserContext();
    // Before the page's scripts: the first frame to hold at, and the number of the engine's last frame.
    const hold = (frame) => new Function(`
      window.fishtapHold = ${frame};
      let module;
      Object.defineProperty(window, 'fishtapModule', {
        get: () => module,
        set: (m) => {
          module = m;
          m._fishtap_frame = (time) => (window.watchedFrame = m.asm.fishtap_frame(time));
        },
      });`);
    const { page } = await openPage(context, `${url}/play/?child=${child}&seed=${seed}&fps=${fps}`,
                                    { ...viewport, hasTouch: true, isMobile: true }, hold(shots[0][1]));
    // The first hold is set before the page's run starts, the next ones as each shot is taken.
    await page.waitForFunction(() => window.fishtapModule, { timeout: 30000 });
    await page.evaluate(() => fishtapModule._fishtap_hold_at(window.fishtapHold));
    const reached = async (frame) => {
      for (let j = 0; j < 6000; ++j) {
        const at = await page.evaluate(() => ({ frame: window.watchedFrame || 0, ended: window.fishtapOutcome !== undefined }));
        if (at.frame >= frame || at.ended) return;
        await sleep(100);
      }
    };
    for (let i = 0; i < shots.length; ++i) {
      const [shot, frame] = shots[i];
      await reached(frame);
      await sleep(400);  // pictures and fonts the frame asked for have loaded, and the held frame was painted again
      // The story's element shows its frame once it has one at the held time.
      await page.waitForFunction(() => {
        const v = document.getElementById('story');
        return v.style.display !== 'block' || (v.readyState >= 2 && !v.seeking);
      }, { timeout: 10000, polling: 50 }).catch(() => {});
      await page.screenshot({ path: join(args.out, `${name}_${shot}.png`) });
      console.log(`${name}_${shot}.png (frame ${frame})`);
      await page.evaluate((f) => fishtapModule._fishtap_hold_at(f), i + 1 < shots.length ? shots[i + 1][1] : 0);
    }
    await reached(Infinity);
    await sleep(500);
    await page.screenshot({ path: join(args.out, `${name}_upload_view.png`) });
    console.log(`${name}_upload_view.png (the last frame, ${await page.evaluate(() => window.fishtapOutcome)})`);
    await context.close();
  }
} finally {
  await browser.close();
  server.kill();
  rmSync(scratch, { recursive: true, force: true });
}
