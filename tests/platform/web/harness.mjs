// What the page's browser tests and its benchmark share: a real fishtap-server serving the page, headless
// Chromium through the DevTools protocol (the results site test's puppeteer-core, tests/site/package.json),
// the page opened with emulated motion, its presses made as real touch events, and a watch over its presses
// and frames from outside the app.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../site/package.json'));
export const puppeteer = require('puppeteer-core');

export const appId = '3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12';
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --name value pairs.
export function parseArgs(argv) {
  return Object.fromEntries(
    argv.reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
}

// Starts fishtap-server on a free port with the page folder; resolves to { url, process }.
export function startServer(binary, play, scratch, extra = []) {
  const server = spawn(binary, ['--port', '0', '--db', join(scratch, 'server.db'), '--app-id', appId,
                                '--play-dir', play, ...extra], { stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on (http:\/\/\S+)/);
      if (m) resolve({ url: m[1], process: server });
    });
    server.on('exit', () => reject(new Error('fishtap-server ended: ' + out)));
  });
}

export function launchBrowser(chromium, profile) {
  const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
                 `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  return puppeteer.launch({ executablePath: chromium || '/usr/bin/chromium', headless: true, args: flags });
}

export const phone = { width: 540, height: 960, deviceScaleFactor: 2, hasTouch: true, isMobile: true };

// Opens the page at `address` in `context` (a browser or one of its contexts); the motion sensors are set
// before the page listens, and `init` runs in the page before its own scripts.
export async function openPage(context, address, viewport = phone, init = null) {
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
  await page.goto(address);
  return { page, cdp };
}

export async function touch(cdp, x, y) {
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y, id: 1 }] });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

const keyNames = ['Enter', 'Escape', 'Backspace'];
const keyCodes = [13, 27, 8];

// Types into whatever has the focus as an input method does: the text composed a character at a time, then
// committed whole.
export async function compose(cdp, text) {
  const chars = Array.from(text);
  for (let i = 1; i < chars.length; ++i) {
    const part = chars.slice(0, i).join('');
    await cdp.send('Input.imeSetComposition', { text: part, selectionStart: part.length, selectionEnd: part.length });
  }
  await cdp.send('Input.insertText', { text });
}

export async function pressKey(cdp, key) {
  const event = { key: keyNames[key], code: keyNames[key], windowsVirtualKeyCode: keyCodes[key] };
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', ...event });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...event });
}

// Does what the page asks of its person (taps=external in its address): touches the screen, types with an
// input method's composition, presses keys; until its run ends or `until` says to stop.
export async function play(page, cdp, until, limitMs) {
  const started = Date.now();
  let touches = 0;
  while (Date.now() - started < limitMs) {
    const state = await page.evaluate(() => ({
      asked: window.Module && Module.inputRequests ? Module.inputRequests.splice(0) : [],
      outcome: window.fishtapOutcome,
    }));
    for (const r of state.asked) {
      if (r.text !== undefined || r.key !== undefined) {
        // Typing reaches the app through the hidden input, focused once the app's text box is.
        await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'typing',
                                   { timeout: 5000 }).catch(() => {});
        if (r.text !== undefined) await compose(cdp, r.text);
        else await pressKey(cdp, r.key);
      } else {
        await touch(cdp, r.x, r.y);
        ++touches;
      }
    }
    if (state.outcome !== undefined) return { outcome: state.outcome, touches };
    if (until && (await until())) return { outcome: undefined, touches };
    if (state.asked.length === 0) await sleep(2);
  }
  return { outcome: 'timed out', touches };
}

// Run in the page before its scripts (openPage's `init`): keeps in window.watched each press's
// event.timeStamp and when its handler ran, and each animation frame's time, when its callback ran and
// ended, and the number of the engine's last frame it ran.
export function watch() {
  window.watched = { presses: [], frames: [], audio: [], wakeLocks: [] };
  window.addEventListener('pointerdown', (e) => window.watched.presses.push([e.timeStamp, performance.now()]), true);
  // The page's sound: its context's states and each clip it starts (with the clip's length).
  const Context = window.AudioContext;
  if (Context) {
    window.AudioContext = class extends Context {
      constructor(...options) {
        super(...options);
        window.watched.audio.push([performance.now(), 'made ' + this.state]);
        this.addEventListener('statechange', () => window.watched.audio.push([performance.now(), this.state]));
      }
    };
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (...a) {
      window.watched.audio.push([performance.now(), 'clip', this.buffer ? this.buffer.duration : 0]);
      return start.apply(this, a);
    };
  }
  // The screen kept awake: each request and what it came to.
  if (navigator.wakeLock) {
    const request = navigator.wakeLock.request.bind(navigator.wakeLock);
    navigator.wakeLock.request = (type) => {
      const entry = [performance.now(), type, 'asked'];
      window.watched.wakeLocks.push(entry);
      return request(type).then((lock) => { entry[2] = 'held'; return lock; },
                                (e) => { entry[2] = 'refused: ' + e.name; throw e; });
    };
  }
  let module;
  Object.defineProperty(window, 'fishtapModule', {
    get: () => module,
    set: (m) => {
      module = m;
      // The module's own export, not its first-call wrapper, which would put the export back in its place.
      m._fishtap_frame = (time) => {
        const called = performance.now();
        const n = m.asm.fishtap_frame(time);
        window.watched.frames.push([n, time, called, performance.now()]);
        return n;
      };
    },
  });
}

// The watched presses and frames, the page time of the app clock's zero and the timing audit's rows.
export async function watched(page) {
  const seen = await page.evaluate(() => ({
    origin: window.fishtapModule ? fishtapModule._fishtap_clock_origin() : NaN,
    timing: (() => { try { return Module.FS.readFile('/data/timing.csv', { encoding: 'utf8' }); } catch (e) { return ''; } })(),
    ...(window.watched || { presses: [], frames: [], audio: [], wakeLocks: [] }),
  }));
  const lines = seen.timing.split('\n').filter(Boolean);
  const header = (lines[0] || '').split(',');
  seen.rows = lines.slice(1).map((line) => {
    const fields = line.split(',');
    return Object.fromEntries(header.map((name, i) => [name, fields[i]]));
  });
  seen.frameByNumber = new Map(seen.frames.map(([n, time, called, ended]) => [n, { time, called, ended }]));
  return seen;
}

// Each response of a watched real-time run, as the page's touch and frames show it: its touch (timeStamp
// and when its handler ran), the frame that took it and the one before, and what is wrong with it: a press
// time or reaction time in timing.csv that is not the touch's own to the millisecond, or a frame other than
// the first whose callback ran after the touch's handler.
export function responses(seen) {
  return seen.rows.filter((row) => row.press_event_s !== '' && row.press_event_s !== undefined).map((row) => {
    const at = seen.origin + 1000 * Number(row.press_event_s);
    const [stamp, handled] = seen.presses.reduce((best, p) => (Math.abs(p[0] - at) < Math.abs(best[0] - at) ? p : best),
                                                 [-Infinity, 0]);
    const n = Number(row.press_frame);
    const taker = seen.frameByNumber.get(n), before = seen.frameByNumber.get(n - 1);
    // The reaction time from the touch's own stamp and the stimulus's onset (a heard one's at the output).
    const onset = Number(row.mode === 'Auditory' ? row.audio_onset_s : row.onset_s);
    const rt = (stamp - seen.origin) / 1000 - onset;
    const problems = [];
    if (!(Math.abs(stamp - at) < 1)) problems.push(`stamped ${at.toFixed(3)} ms, touched ${stamp.toFixed(3)} ms`);
    if (!(Math.abs(rt - Number(row.rt_event_s)) < 0.001)) problems.push(`rt_event_s ${row.rt_event_s} for ${rt}`);
    if (!(taker && before && before.called < handled && handled <= taker.called && stamp <= taker.time))
      problems.push(`touched at ${stamp} ms, handled at ${handled} ms, taken by frame ${n} (${JSON.stringify(taker)}) ` +
                    `after frame ${n - 1} (${JSON.stringify(before)})`);
    return { trial: row.trial, stamp, handled, taker, problems };
  });
}
