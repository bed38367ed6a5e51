// The results site in a real browser: a real fishtap-server with a simulated run and its sign-up answers,
// walked in headless Chromium through its sign-in form, with the accessibility engine run on every page.
//
//   node browser_test.mjs --server BIN --fishtap BIN --levels FILE [--chromium BIN] [--screenshot FILE]
//
// Exits 0 when every check passed; each failed check is printed.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
const here = dirname(fileURLToPath(import.meta.url));
const axeSource = readFileSync(join(here, 'node_modules/axe-core/axe.min.js'), 'utf8');
const token = 'browser-read-token-5d1e3a9f07c4b2e6';
const appId = '3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12';
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`); };

const scratch = mkdtempSync(join(tmpdir(), 'fishtap-site-'));
const server = spawn(args.server, ['--port', '0', '--db', join(scratch, 'server.db'), '--read-token', token,
                                   '--app-id', appId], { stdio: ['ignore', 'pipe', 'inherit'] });
let browser;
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

  // A whole run, then the sign-up answers the way the device sends them.
  const run = execFileSync(args.fishtap, ['simulate', '--levels', args.levels, '--data-dir', join(scratch, 'data'),
                                          '--base-url', url, '--fps', '50', '--seed', '3'], { encoding: 'utf8' });
  const userId = run.match(/user ([0-9a-f-]{36})\)/)[1];
  // The name answered, the sex chosen, the birth date never touched, and a choice whose box was left empty.
  const answers = 'نام و نام خانوادگی    سارا رضایی\n\nجنسیت    دختر\n\nتاریخ تولد      بی پاسخ  \n\n' +
    'مراجعه به روان‌شناس    خیر         علت    \n\n';
  const form = new FormData();
  form.append('userid', userId);
  form.append('appid', appId);
  form.append('file', new Blob([answers], { type: 'application/octet-stream' }), 'file.dat');
  form.append('fileName', 'SignUp');
  form.append('rawdata', answers);
  form.append('location', 'سارا رضایی SignUp');
  const posted = await fetch(`${url}/Data/apps/${appId}/users/${userId}`, { method: 'POST', body: form });
  check(posted.status === 201, 'the sign-up answers were stored');

  const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', `--user-data-dir=${join(scratch, 'profile')}`];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: args.chromium || '/usr/bin/chromium', headless: true, args: flags });
  const page = await browser.newPage();
  await page.setJavaScriptEnabled(false);  // the site must work without it
  await page.setViewport({ width: 390, height: 844 });

  const axe = async (name, width = 390) => {
    // The engine runs in a page of its own that holds a copy of the page's DOM and style, since the site's
    // own pages run no script.
    const html = await page.content();
    const css = await (await fetch(`${url}/results/style.css`)).text();
    const probe = await browser.newPage();
    await probe.setViewport({ width, height: 844 });
    await probe.setContent(html.replace('<link rel="stylesheet" href="/results/style.css">', `<style>${css}</style>`));
    await probe.addScriptTag({ content: axeSource });
    const result = await probe.evaluate(async () =>
      await window.axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] } }));
    await probe.close();
    for (const v of result.violations) console.log(`  ${name}: ${v.id}: ${v.help} (${v.nodes.map((n) => n.target).join(' ')})`);
    check(result.violations.length === 0, `${name}: no WCAG 2.1 AA violations`);
  };
  const noSideways = async (name) => {
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    check(width <= 390, `${name}: no sideways scrolling at 390 px (${width} px wide)`);
  };

  // The browser's language chooses the page's, until a switch is pressed.
  await page.setExtraHTTPHeaders({ 'Accept-Language': 'fa-IR,fa;q=0.9,en;q=0.5' });
  await page.goto(`${url}/results/login`);
  check((await page.$eval('html', (h) => h.lang + ' ' + h.dir)) === 'fa rtl', 'Accept-Language fa gives a Persian page');
  await page.setExtraHTTPHeaders({ 'Accept-Language': 'en-GB,en;q=0.9,fa;q=0.4' });
  await page.goto(`${url}/results/login`);
  check((await page.$eval('html', (h) => h.lang + ' ' + h.dir)) === 'en ltr', 'Accept-Language en gives an English page');
  await page.setExtraHTTPHeaders({});

  // Nothing without sign-in.
  await page.goto(`${url}/results/users/${userId}`);
  check(page.url() === `${url}/results/login`, 'a user page sends a stranger to the sign-in form');
  await axe('sign-in page');

  await page.type('#token', 'not-the-token');
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
  check((await page.$eval('.error', (e) => e.textContent)) === 'That token is not right.', 'a wrong token is refused');
  await axe('refused sign-in');

  await page.type('#token', token);
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
  check(page.url() === `${url}/results/`, 'the right token leads to the users list');
  const cookies = await page.cookies();
  const session = cookies.find((c) => c.name === 'fishtap_results');
  check(session && session.httpOnly && session.sameSite === 'Strict' && session.expires > Date.now() / 1000,
        'the session cookie is HttpOnly, SameSite=Strict and expires');
  const name = await page.$eval('tbody td span[lang=fa]', (e) => [e.textContent, getComputedStyle(e).direction]);
  check(name[0] === 'سارا رضایی' && name[1] === 'rtl', 'the list shows the sign-up name, right to left');
  await noSideways('users list');
  await axe('users list');

  await Promise.all([page.waitForNavigation(), page.click(`a[href="/results/users/${userId}"]`)]);
  const answer = await page.$eval('.answers li', (e) => [e.textContent, getComputedStyle(e).direction, e.closest('[lang]').lang]);
  check(answer[0] === 'نام و نام خانوادگی سارا رضایی' && answer[1] === 'rtl' && answer[2] === 'fa',
        'the sign-up answers are shown in Persian, right to left');
  const open = await page.$$eval('.answers li', (all) => all.map((li) => li.textContent));
  check(open.includes('تاریخ تولد unanswered') && open.some((t) => t.startsWith('علت') && t.endsWith('unanswered')),
        'an untouched question and an empty box show as unanswered, not as the no-answer text or the label');
  const plots = await page.$$eval('figure svg[role=img]', (all) => all.map((s) => s.querySelector('title').textContent));
  check(plots.join('|') === 'Reaction time over trials|Movement over the run', 'both plots are there, with titles');
  const captions = await page.$$eval('figure figcaption', (all) => all.map((c) => c.textContent));
  check(captions.length === 2 && /\d+ trials in \d+ levels?/.test(captions[0]), 'each plot has a text alternative');
  const runRow = await page.$$eval('tbody tr th', (all) => all.map((t) => t.textContent));
  check(runRow.includes('Run, without training'), 'the scores table holds the run');
  const downloads = await page.$$eval('.downloads a', (all) => all.map((a) => a.getAttribute('href').split('/').pop()));
  check(downloads.join(' ') === 'report export.csv export.json export.txt gyro.csv gyro.json gyro.txt SignUp.txt timing.txt run.json',
        'every download is offered');
  await noSideways('user page');
  await axe('user page');
  if (args.screenshot) await page.screenshot({ path: args.screenshot, fullPage: true });

  // Every page in both languages at a phone's and a desktop's width: accessible, no sideways scroll, and in
  // Persian right to left with Persian digits and no English left in the site's own words.
  const pages = [['users list', '/results/'], ['user page', `/results/users/${userId}`], ['study tables', '/results/export/'],
                 ['study page', '/results/study'], ['report', `/results/users/${userId}/report`], ['guide', '/guide']];
  // Words that stay as they are in Persian: names of formats, units and the program.
  const latinAllowed = new Set(['fishtap', 'UTC', 'CSV', 'JSON', 'UTF', 'Psych', 'DS', 'g', 'd′', 'β', 'csv', 'json', 'zip',
                                'SignUp', 'export', 'gyro', 'trials', 'scores', 'motion', 'participants', 'dataset', 'txt',
                                'results']);
  for (const lang of ['fa', 'en']) {
    await page.goto(`${url}/results/?lang=${lang}`);
    for (const width of [390, 1280]) {
      await page.setViewport({ width, height: 900 });
      for (const [name, path] of pages) {
        await page.goto(`${url}${path}`);  // the language is remembered
        const label = `${name} (${lang}, ${width} px)`;
        const [htmlLang, dir] = await page.$eval('html', (h) => [h.lang, getComputedStyle(h).direction]);
        check(htmlLang === lang && dir === (lang === 'fa' ? 'rtl' : 'ltr'), `${label}: lang and direction`);
        const sideways = await page.evaluate(() => document.documentElement.scrollWidth);
        check(sideways <= width, `${label}: no sideways scrolling (${sideways} px wide)`);
        if (lang === 'fa') {
          // The site's own words, without what is marked as left to right or English (ids, paths, messages of
          // the table reader) and without the device's text.
          const words = await page.evaluate(() => {
            const clone = document.body.cloneNode(true);
            clone.querySelectorAll('[dir=ltr], [lang=en], [dir=auto], svg desc, svg title, svg .level').forEach((e) => e.remove());
            return clone.textContent.match(/[A-Za-z′]+/g) || [];
          });
          const left = [...new Set(words.filter((w) => !latinAllowed.has(w)))];
          check(left.length === 0, `${label}: no English words left (${left.join(' ')})`);
          const ascii = await page.evaluate(() => (document.querySelector('main table td, main p')?.textContent || '').match(/[0-9]/g));
          check(!ascii, `${label}: Persian digits`);
        }
        if (name === 'user page' && width === 1280) {
          const fits = await page.$eval('table.scores', (t) => [t.closest('.scroll').scrollWidth, t.closest('.scroll').clientWidth]);
          check(fits[0] <= fits[1], `${label}: the scores table fits without a sideways scroll (${fits[0]} of ${fits[1]} px)`);
          if (lang === 'fa') {
            const tick = await page.$eval('figure svg text[text-anchor=end]', (t) => t.textContent);
            check(/^[۰-۹٫]+$/.test(tick), `${label}: the plots' numbers in Persian digits (${tick})`);
            if (args.screenshotFa) await page.screenshot({ path: args.screenshotFa, fullPage: true });
          }
        }
        await axe(label, width);
      }
    }
  }
  await page.goto(`${url}/results/?lang=en`);
  await page.setViewport({ width: 390, height: 844 });

  // The study page sorts by a link, without script: first up, then down.
  await page.goto(`${url}/results/study`);
  const follow = async (selector) => page.goto(await page.$eval(selector, (a) => a.href));
  await follow('thead a[href*="sort=omission"]');
  check(page.url().endsWith('sort=omission&order=asc') &&
        (await page.$eval('th[aria-sort]', (t) => t.getAttribute('aria-sort'))) === 'ascending', 'the study page sorts up by a link');
  await follow('thead a[href*="sort=omission"]');
  check((await page.$eval('th[aria-sort]', (t) => t.getAttribute('aria-sort'))) === 'descending', 'and down by the same link');
  const spreads = await page.$$eval('figure svg[role=img]', (all) => all.length);
  const spreadText = await page.$$eval('figure figcaption', (all) => all.map((c) => c.textContent));
  check(spreads === 4 && spreadText.every((t) => /\d+ child(ren)?; median/.test(t)), 'each main score\'s spread is drawn, with its text alternative');

  // The printable report, printed to PDF on A4 in both languages: one or two pages, nothing left out.
  for (const lang of ['en', 'fa']) {
    await page.goto(`${url}/results/users/${userId}/report?lang=${lang}`);
    const pdf = join(scratch, `report-${lang}.pdf`);
    writeFileSync(pdf, await page.pdf({ format: 'A4', preferCSSPageSize: true, printBackground: true }));
    const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
    const pagesPrinted = Number(info.match(/Pages:\s+(\d+)/)[1]);
    check(pagesPrinted >= 1 && pagesPrinted <= 2, `report (${lang}): ${pagesPrinted} A4 page(s)`);
    check(/Page size:.*\(A4\)/.test(info), `report (${lang}): A4 paper`);
    if (args.reportPdf) writeFileSync(args.reportPdf.replace('LANG', lang), readFileSync(pdf));
    if (lang === 'en') {
      const text = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
      const wanted = ['Report:', userId, 'Registered (UTC)', 'Sign-up answers', 'unanswered', 'Scores', 'Run, without training',
                      'Hit RT standard error', 'The run', 'Levels in play order', 'not norm-referenced', 'Reaction time over trials',
                      'Movement over the run', 'trial, in play order'];
      const missing = wanted.filter((w) => !text.includes(w));
      check(missing.length === 0, `report (en): the PDF holds every part (${missing.join(', ')})`);
      check(!text.includes('Sign out') && !text.includes('فارسی'), 'report (en): the screen\'s controls are not printed');
    }
  }

  await Promise.all([page.waitForNavigation(), page.click('header button[type=submit]')]);
  await page.goto(`${url}/results/`);
  check(page.url() === `${url}/results/login`, 'after signing out the list is closed again');
} catch (e) {
  failures.push(String(e && e.stack || e));
  console.log(`FAIL ${e && e.stack || e}`);
} finally {
  if (browser) await browser.close();
  server.kill('SIGTERM');
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(failures.length === 0 ? 0 : 1);
