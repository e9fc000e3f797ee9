// What the viewer's browser tests share: where the page and the native
// build are, a headless Chromium that may load nothing but the page, and
// the native programs whose answers the page's must equal.
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const root = resolve(import.meta.dirname, '..', '..');
export const viewer = process.env.MAVPACK_VIEWER || join(root, 'build', 'web', 'mavpack-viewer.html');
export const native = process.env.MAVPACK_NATIVE_BUILD || join(root, 'build', 'release');
export const mvlmap = join(native, 'mvlmap', 'mvlmap');
export const mvlgen = join(native, 'tools', 'mvlgen');
export const sample = join(native, 'E1.MVL');
export const python_dir = join(native, 'python');
const browser_path = process.env.MAVPACK_CHROMIUM || '/usr/bin/chromium';

// Why the tests cannot run here, or null.
export function missing() {
  for (const [what, path] of [['the viewer page (cmake --build --preset web)', viewer],
    ['mvlmap of the native build (cmake --workflow --preset test)', mvlmap],
    ['mvlgen of the native build', mvlgen], ['the native build\'s sample E1.MVL', sample],
    ['the Python module of the native build', python_dir], ['Chromium', browser_path]]) {
    if (!existsSync(path)) return `${what} is missing: ${path}`;
  }
  return null;
}

export function scratch() {
  return mkdtempSync(join(tmpdir(), 'mavpack-viewer-'));
}

export function run(program, args, env = {}) {
  return execFileSync(program, args, { encoding: 'utf8', maxBuffer: 64 << 20, env: { ...process.env, ...env } });
}

// mvlmap's own answer, for a command whose exit status is no failure (diff).
export function runStatus(program, args) {
  const r = spawnSync(program, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

// mvlmap find's answer for one word: the cells holding it, slot -> [[x, y]],
// and the total; find's exit status is 2 when a plane could not be searched.
export function findWord(file, plane, value) {
  const r = runStatus(mvlmap, ['find', file, '--plane', plane, String(value)]);
  assert.ok([0, 1, 2].includes(r.status), r.stderr);
  const lines = r.stdout.trim().split('\n').map((l) => JSON.parse(l));
  const cells = new Map(lines.filter((l) => 'slot' in l).map((l) => [l.slot, l.cells]));
  for (const l of lines.filter((l) => 'slot' in l)) assert.equal(l.count, l.cells.length);
  return { cells, total: lines.at(-1).total.cells, status: r.status };
}

// The line the page shows for word picked in plane of slot, with find's
// counts (found, from findWord).
export function pickLine(plane, word, found, slot) {
  const here = found.cells.get(slot)?.length ?? 0;
  const count = (n) => n.toLocaleString('en-US');
  return `${plane} 0x${word.toString(16).padStart(4, '0')}: ${count(here)} cell${here === 1 ? '' : 's'} ` +
    `in this level, ${count(found.total)} in the file`;
}

export function usedLevels(file) {
  return JSON.parse(run(mvlmap, ['info', file]).trim().split('\n')[0]).levels;
}

// The words of the cells, as the Python module reads them: [[W, S, I], ...].
export function pythonWords(file, slot, cells) {
  const script = 'import json, sys, mavpack\n' +
    'f = mavpack.open(sys.argv[1]); lv = f[int(sys.argv[2])]\n' +
    'print(json.dumps([[int(lv.W[y, x]), int(lv.S[y, x]), int(lv.I[y, x])] for x, y in json.loads(sys.argv[3])]))\n';
  const out = execFileSync('/usr/bin/python3', ['-c', script, file, String(slot), JSON.stringify(cells)],
    { encoding: 'utf8', env: { ...process.env, PYTHONPATH: python_dir } });
  return JSON.parse(out);
}

// The first cell (in reading order) whose S word is not zero, and the first
// whose I word is not zero, as [x, y] each.
export function firstNonZero(file, slot) {
  const script = 'import json, sys, numpy, mavpack\n' +
    'lv = mavpack.open(sys.argv[1])[int(sys.argv[2])]\n' +
    'print(json.dumps([[int(c[1]), int(c[0])] for c in (numpy.argwhere(p != 0)[0] for p in (lv.S, lv.I))]))\n';
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file, String(slot)],
    { encoding: 'utf8', env: { ...process.env, PYTHONPATH: python_dir } }));
}

export const two = (n) => String(n).padStart(2, '0');

// A browser for one test file. Every request is recorded; the page's own
// file is the only one let through, anything else is aborted.
export async function openBrowser() {
  const browser = await chromium.launch({
    executablePath: browser_path,
    headless: true,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-default-apps'],
  });
  return browser;
}

export async function openPage(browser, url = pathToFileURL(viewer).href, viewport = { width: 1400, height: 1000 }) {
  const context = await browser.newContext({ viewport });
  const requests = [];
  const errors = [];
  await context.route('**/*', (route) => {
    const u = route.request().url();
    return u === url ? route.continue() : route.abort();
  });
  // The page's own policy blocks a request before it is made; an attempt
  // shows as a violation event, recorded here for the tests to see.
  await context.addInitScript(() => {
    window.blockedRequests = [];
    document.addEventListener('securitypolicyviolation', (e) => window.blockedRequests.push(e.blockedURI), true);
  });
  const page = await context.newPage();
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  // The page marks its root once its module has started and its controls work.
  await page.locator('html[data-ready="true"]').waitFor({ state: 'attached', timeout: 15000 })
    .catch((e) => { throw new Error(`the page did not start (${errors.join('; ') || e.message})`); });
  return { page, context, requests, errors, url };
}

// Every request the page made or tried beyond its own file: those that went
// out (and were aborted) and those its policy stopped.
export async function strayRequests(page, requests, url) {
  const sent = requests.filter((u) => u !== url && !u.startsWith('data:') && !u.startsWith('blob:'));
  return [...sent, ...(await page.evaluate(() => window.blockedRequests))];
}

// Polls fn until it gives a truthy value, or fails with what it last gave.
export async function until(fn, what, ms = 15000) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    last = await fn();
    if (last) return last;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export function thumbnails(page) {
  return page.getByRole('button', { name: /^Level \d\d: / });
}

// Opens a file through the picker and waits for its thumbnails, all drawn
// (the grid counts them in data-drawn).
export async function openFile(page, file, count) {
  await page.getByLabel('Open level file').setInputFiles(file);
  const grid = page.getByRole('group', { name: 'Levels' });
  await until(async () => (await thumbnails(page).count()) === count &&
    (await grid.getAttribute('data-drawn')) === String(count), `${count} thumbnails drawn`);
}

// The pixels of a canvas named name, as RGBA.
export async function canvasPixels(page, name) {
  const canvas = page.getByRole('img', { name, exact: true });
  return canvas.evaluate((c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height);
    return { width: c.width, height: c.height, rgba: Array.from(d.data) };
  });
}

// Where two pictures differ: null when they are the same, else the first
// differing pixel and the number of them.
export function pixelDifference(got, want) {
  if (got.width !== want.width || got.height !== want.height) {
    return `size ${got.width}x${got.height}, want ${want.width}x${want.height}`;
  }
  let count = 0, first = null;
  for (let i = 0; i < want.width * want.height; i++) {
    for (let c = 0; c < 4; c++) {
      if (got.rgba[i * 4 + c] !== want.rgba[i * 4 + c]) {
        if (!first) {
          first = `pixel (${i % want.width}, ${Math.floor(i / want.width)}) is ` +
            `${Array.from(got.rgba.slice(i * 4, i * 4 + 4))}, want ${Array.from(want.rgba.slice(i * 4, i * 4 + 4))}`;
        }
        count++;
        break;
      }
    }
  }
  return count ? `${count} pixels differ, first ${first}` : null;
}

// The text that describes a control (its aria-describedby), as a screen
// reader gives it with the control's name.
export function description(locator) {
  return locator.evaluate((e) => (e.getAttribute('aria-describedby') || '').split(/\s+/)
    .map((id) => document.getElementById(id)?.textContent ?? '').join(' ').trim());
}

export function readBytes(path) {
  return readFileSync(path);
}
