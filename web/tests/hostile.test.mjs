// The viewer page against input meant to break it: palette files too large
// for it, a failing module, level files of gigabytes of trailing data or
// beyond what level files address, and the policy that keeps it from
// loading or running anything but itself.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { copyFileSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  description, missing, openBrowser, openFile, openPage, sample, scratch, strayRequests, thumbnails, until, usedLevels, viewer,
} from './support.mjs';

const why_not = missing();
if (why_not) console.log(`# skipped: ${why_not}`);

const GiB = 2 ** 30;
const MiB = 2 ** 20;

// The highest resident size any renderer of browser has had, in bytes.
async function rendererPeak(browser) {
  const cdp = await browser.newBrowserCDPSession();
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  await cdp.detach();
  let peak = 0;
  for (const p of processInfo.filter((p) => p.type === 'renderer')) {
    const status = readFileSync(`/proc/${p.id}/status`, 'utf8');
    peak = Math.max(peak, Number(/^VmHWM:\s+(\d+) kB/m.exec(status)[1]) * 1024);
  }
  assert.ok(peak > 0, 'no renderer found to measure');
  return peak;
}

// Picks file through the picker and waits for the page to say it is open,
// its thumbnails all drawn (unlike openFile, also when a file of as many
// levels was open before).
async function openAgain(page, file, name, count) {
  await page.getByLabel('Open level file').setInputFiles(file);
  const grid = page.getByRole('group', { name: 'Levels' });
  await until(async () => (await page.locator('#intro').textContent()).startsWith(`${name}:`) &&
    (await grid.getAttribute('data-drawn')) === String(count), `${name} open, ${count} thumbnails drawn`, 60000);
}

async function messageNaming(page, name) {
  const alert = page.getByRole('alert');
  return until(async () => (await alert.count()) && (await alert.textContent()).includes(name) &&
    (await alert.textContent()), `a message naming ${name}`, 20000);
}

describe('the viewer page under hostile input', { skip: why_not ?? false }, () => {
  let browser, dir, levels;
  before(async () => {
    browser = await openBrowser();
    dir = scratch();
    levels = usedLevels(sample);
  });
  after(async () => {
    await browser?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('the policy allows the page\'s own script and style by their hashes, and nothing else is loaded or run', async () => {
    const html = readFileSync(viewer, 'utf8');
    const policy = /<meta http-equiv="Content-Security-Policy"\s+content="([^"]*)">/.exec(html)?.[1];
    assert.ok(policy, 'the page declares no policy');
    const directives = Object.fromEntries(policy.split(';').map((d) => d.trim().split(/\s+/))
      .map(([name, ...sources]) => [name, sources.sort()]));
    const hashes = (tag) => [...html.matchAll(new RegExp(`<${tag}>([^]*?)</${tag}>`, 'g'))]
      .map((m) => `'sha256-${createHash('sha256').update(m[1]).digest('base64')}'`);
    assert.equal(hashes('script').length, 1);
    assert.deepEqual(directives, {
      'default-src': ["'none'"],
      'script-src': [...hashes('script'), "'wasm-unsafe-eval'"].sort(),
      'style-src': hashes('style').sort(),
      'form-action': ["'none'"],
      'base-uri': ["'none'"],
    });

    // Everything the page does works under it, and nothing is refused.
    const { page, context, requests, errors, url } = await openPage(browser);
    assert.equal(await page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute('content'), policy);
    await openFile(page, sample, levels.length);
    const palette = join(dir, 'colours.pal');
    writeFileSync(palette, '0 #102030 floor\n1 #405060 wall\n');
    await page.getByLabel('Palette file').setInputFiles(palette);
    await page.getByLabel('Compare with').setInputFiles(sample);
    await page.getByText('No level differs.').waitFor();
    await thumbnails(page).nth(1).click();
    const canvas = page.getByRole('img', { name: /^Level \d\d picture$/ });
    const box = await canvas.boundingBox();
    await page.mouse.move(box.x + 10, box.y + 10);
    await until(async () => /^x \d+, y \d+: W 0x/.test(await page.getByRole('status').textContent()), 'a readout');
    const [download] = await Promise.all([page.waitForEvent('download'),
      page.getByRole('button', { name: 'Save as PNG' }).click()]);
    assert.match(download.suggestedFilename(), /^E1-level-\d\d\.png$/);
    assert.deepEqual(await strayRequests(page, requests, url), []);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a palette file too large or with too long a line is refused, named with the limit; files open after it', async () => {
    const label = (n) => 'x'.repeat(n);
    const lines = (count, width) => Array.from({ length: count }, (_, i) => `${i} #ff00ff ${label(width)}\n`).join('');
    const cases = [
      ['labels-20MB.pal', lines(9950, 2000), /holds 20\d{6} bytes.*at most 4 MiB/],
      ['labels-133MB.pal', lines(10000, 13300), /holds 133\d{6} bytes.*at most 4 MiB/],
      ['long-line.pal', `1 #00ff00 ok\n2 #ff00ff ${label(2000)}\n`, /line 2: .*longer than 256 bytes/],
    ];
    const { page, context, errors } = await openPage(browser);
    for (const [name, text, limit] of cases) {
      const path = join(dir, name);
      writeFileSync(path, text);
      await page.getByLabel('Palette file').setInputFiles(path);
      assert.match(await messageNaming(page, name), limit);
      await openAgain(page, sample, 'E1.MVL', levels.length);
      assert.equal(await thumbnails(page).count(), levels.length);
      rmSync(path);
    }
    // Up to the limits, every value labelled, in four files of 4 MiB each
    // (16384 lines of 255 bytes and a newline), and a level drawn at the
    // largest scale: the module's memory holds it all.
    for (let k = 0; k < 4; k++) {
      const path = join(dir, `full-${k}.pal`);
      let text = '';
      for (let v = k * 16384; v < (k + 1) * 16384; v++) text += `${v}`.padEnd(5) + ` #ff00ff ${label(241)}\n`;
      writeFileSync(path, text);
      await page.getByLabel('Palette file').setInputFiles(path);
      await until(async () => (await page.getByRole('alert').count()) === 0, `${path} loaded`);
      rmSync(path);
    }
    await thumbnails(page).first().click();
    await page.getByLabel('Scale').fill('16');
    await until(async () => (await page.getByRole('img', { name: /^Level \d\d picture$/ })
      .evaluate((c) => c.width)) === 2048, 'the level at scale 16');
    assert.equal(await page.getByRole('alert').count(), 0, await page.locator('#message').textContent());
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a failure of the module, in a guarded step or not, is said, and a fresh module opens the next file', async () => {
    const { page, context } = await openPage(browser);
    // Two copies of a 40 MiB name do not fit in the module's 64 MiB: it
    // aborts, out of memory; once inside the guard of a step of the page's,
    // once outside any (as a drawing would).
    const ways = [
      ['guarded', () => viewer.guard('naming a file', () =>
        viewer.module.paletteSizeRefusal(1e9, 'x'.repeat(40 * 1024 * 1024))), 'naming a file'],
      ['unguarded', () => setTimeout(() => viewer.module.paletteSizeRefusal(1e9, 'x'.repeat(40 * 1024 * 1024))),
        'showing a level'],
    ];
    for (const [way, fail, what] of ways) {
      await openAgain(page, sample, 'E1.MVL', levels.length);
      await page.evaluate(fail);
      const said = await messageNaming(page, what);
      assert.match(said, new RegExp(`failed while ${what} \\(it aborted\\) and has started afresh`), way);
      assert.equal(await thumbnails(page).count(), 0, `${way}: what the failed module showed is gone`);
      assert.equal(await description(page.getByLabel('Open level file')), 'No file open', `${way}: the file's name`);
      await page.locator('html[data-ready="true"]').waitFor({ state: 'attached' });
    }
    await openAgain(page, sample, 'E1.MVL', levels.length);
    await context.close();
  });

  // The sample with a hole of trailing data after it, up to size bytes: no
  // disk taken, and every byte of it read would show in the memory taken.
  function sparseCopy(name, size) {
    const path = join(dir, name);
    copyFileSync(sample, path);
    truncateSync(path, size);
    return path;
  }

  test('a 1.9 GiB file of trailing data opens in the memory the file without it takes', async () => {
    const big = sparseCopy('TRAILING.MVL', Math.floor(1.9 * GiB));
    const own = await openBrowser();
    try {
      const { page, errors } = await openPage(own);
      await openAgain(page, sample, 'E1.MVL', levels.length);
      const before = await rendererPeak(own);
      await openAgain(page, big, 'TRAILING.MVL', levels.length);
      const grown = await rendererPeak(own) - before;
      assert.ok(grown < 64 * MiB, `the page took ${(grown / MiB).toFixed(0)} MiB more for the trailing data`);
      // Its planes were all read, from the slices that hold them.
      for (const text of await thumbnails(page).allTextContents()) assert.doesNotMatch(text, /unreadable|bad_stream/);
      assert.deepEqual(errors, []);
    } finally {
      await own.close();
      rmSync(big);
    }
  });

  test('a file of 4 GiB or more is refused with the reason, in no more memory; one a byte short of it opens', async () => {
    const own = await openBrowser();
    try {
      const { page, errors } = await openPage(own);
      await openAgain(page, sample, 'E1.MVL', levels.length);
      const before = await rendererPeak(own);
      for (const [name, size] of [['HUGE.MVL', 4 * GiB + 1], ['FOUR.MVL', 4 * GiB], ['LAST.MVL', 4 * GiB - 1]]) {
        const path = sparseCopy(name, size);
        if (size < 4 * GiB) {
          await openAgain(page, path, name, levels.length);
        } else {
          await page.getByLabel('Open level file').setInputFiles(path);
          assert.match(await messageNaming(page, name), new RegExp(`holds ${size} bytes.*at most 4 GiB - 1 byte`));
          await openAgain(page, sample, 'E1.MVL', levels.length);
        }
        rmSync(path);
      }
      assert.ok(await rendererPeak(own) - before < 64 * MiB);
      assert.deepEqual(errors, []);
    } finally {
      await own.close();
    }
  });
});
