// The viewer page on a phone's screen and on a wide one: nothing makes the
// page wider than the screen, the level picture fits the width when Fit is
// on (the default on a narrow screen), and the level's record stands beside
// or under its picture, saying what mvlmap info says of the level.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  findWord, missing, mvlgen, mvlmap, openBrowser, openFile, openPage, pickLine, pythonWords, run, scratch, two, until,
  viewer,
} from './support.mjs';

const why_not = missing();
if (why_not) console.log(`# skipped: ${why_not}`);

const phone = { width: 390, height: 844 };
const wide = { width: 1400, height: 1000 };
const url = pathToFileURL(viewer).href;

describe('the viewer page on a phone and on a wide screen', { skip: why_not ?? false }, () => {
  let browser, dir, file, info;
  before(async () => {
    browser = await openBrowser();
    dir = scratch();
    // A long name, as files are often called, that must wrap, not widen.
    file = join(dir, 'A-hundred-compressed-levels-of-the-second-episode.MVL');
    run(mvlgen, ['--levels', '100', '--compressed', '--seed', '7', '-o', file]);
    info = JSON.parse(run(mvlmap, ['info', file]).trim());
  });
  after(async () => {
    await browser?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const scrollWidth = (page) => page.evaluate(() => document.documentElement.scrollWidth);
  const box = (locator) => locator.evaluate((e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width };
  });

  async function viewLevel(page, slot) {
    await page.getByRole('button', { name: new RegExp(`^Level ${two(slot)}: `) }).click();
    const canvas = page.getByRole('img', { name: `Level ${two(slot)} picture`, exact: true });
    await canvas.waitFor();
    return canvas;
  }

  // The record's terms and values, as [[term, value], ...].
  const record = (page) => page.getByRole('definition').evaluateAll((dds) => dds.map((dd) =>
    [dd.previousElementSibling.textContent, dd.textContent]));

  // What the record must say of a level: mvlmap info's fields, worded as the
  // levels' table words them.
  function wantRecord(slot) {
    const lv = info.levels.find((l) => l.slot === slot);
    const hex = (n) => `0x${n.toString(16).padStart(8, '0')}`;
    return [['Slot', two(slot)], ['Name', lv.name], ['CRC', hex(lv.crc)], ['RLEW tag', hex(lv.rlew_tag)],
      ['Specials', hex(lv.specials)],
      ...lv.planes.map((p) => [`${p.letter} plane`,
        `start ${p.start}, ${p.length} bytes, ${p.compressed ? 'compressed' : 'raw'}`]),
      ['Problems', 'none']];
  }

  test('on a 390 × 844 screen nothing is wider than the screen, the table scrolls in its own box, the picture fits',
    async () => {
      const { page, context, errors } = await openPage(browser, url, phone);
      await openFile(page, file, 100);
      assert.ok(await scrollWidth(page) <= phone.width, `the page is ${await scrollWidth(page)} pixels wide`);
      const canvas = await viewLevel(page, 3);
      await page.getByLabel('Scale').fill('4');
      await until(async () => (await canvas.evaluate((c) => c.width)) === 512, 'the level at scale 4');
      // A comparison's list and heading with the long name, too.
      const copy = join(dir, 'A-hundred-compressed-levels-of-the-second-episode-copy.MVL');
      copyFileSync(file, copy);
      await page.getByLabel('Compare with').setInputFiles(copy);
      await page.getByText('No level differs.').waitFor();
      assert.ok(await scrollWidth(page) <= phone.width,
        `with a level shown, the page is ${await scrollWidth(page)} pixels wide`);

      const fit = page.getByLabel('Fit');
      assert.equal(await fit.isChecked(), true, 'Fit is on on a narrow screen');
      const table = page.getByRole('region', { name: 'Used levels table' });
      const sides = await table.evaluate((t) => ({
        scroll: t.scrollWidth, client: t.clientWidth, overflow: getComputedStyle(t).overflowX,
      }));
      assert.ok(sides.scroll > sides.client && sides.overflow === 'auto', `the table's box: ${JSON.stringify(sides)}`);

      // Fitted: the canvas keeps its pixels and is shown inside its box, the
      // record under it.
      const picture = await box(canvas);
      const scroller = await box(page.getByRole('group', { name: 'Level 03 cells' }));
      assert.ok(picture.width <= scroller.width && picture.right <= phone.width && picture.width > 300,
        `the picture ${JSON.stringify(picture)} in ${JSON.stringify(scroller)}`);
      assert.equal(await canvas.evaluate((c) => getComputedStyle(c).imageRendering), 'pixelated');
      const list = await box(page.locator('#view-record'));
      assert.ok(list.top >= picture.bottom && list.top - picture.bottom < 100 && list.right <= phone.width,
        `the record ${JSON.stringify(list)} under the picture ${JSON.stringify(picture)}`);

      // A click on the fitted picture reads and picks the cell under it.
      const [x, y] = [100, 37];
      await canvas.click({ position: { x: (x + 0.5) * picture.width / 128, y: (y + 0.5) * picture.width / 128 } });
      const word = pythonWords(file, 3, [[x, y]])[0][0];
      const found = findWord(file, 'W', word);
      const want = pickLine('W', word, found, 3);
      await until(async () => (await page.locator('#pick').textContent()) === want, want, 5000);
      assert.match(await page.getByRole('status').textContent(), new RegExp(`^x ${x}, y ${y}: `));

      // Unfitted, the picture is its own size, and only its box scrolls.
      await fit.uncheck();
      await until(async () => (await box(canvas)).width === 512, 'the picture at its own size');
      assert.ok(await scrollWidth(page) <= phone.width, `unfitted, the page is ${await scrollWidth(page)} pixels wide`);
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('on a wide screen Fit is off and the level\'s record stands beside the picture, following the level shown',
    async () => {
      const { page, context } = await openPage(browser, url, wide);
      await openFile(page, file, 100);
      for (const slot of [4, 5]) {
        const canvas = await viewLevel(page, slot);
        await until(async () => JSON.stringify(await record(page)) === JSON.stringify(wantRecord(slot)),
          `the record of level ${slot}`, 5000).catch(async () =>
          assert.deepEqual(await record(page), wantRecord(slot), `the record of level ${slot}`));
        const picture = await box(canvas);
        assert.equal(picture.width, 512);
        const list = await box(page.locator('#view-record'));
        assert.ok(list.left >= picture.right && list.top < picture.bottom && list.bottom > picture.top,
          `the record ${JSON.stringify(list)} beside the picture ${JSON.stringify(picture)}`);
        // What the table's row of the level says, the record says too.
        const slotCell = page.getByRole('cell', { name: two(slot), exact: true });
        const row = await page.getByRole('row').filter({ has: slotCell })
          .first().getByRole('cell').allTextContents();
        assert.deepEqual(row.slice(0, 5), wantRecord(slot).slice(0, 5).map(([, v]) => v));
      }
      // A level stepped to from the keyboard gets its record too.
      await page.keyboard.press('PageDown');
      await page.getByRole('heading', { name: /^Level 06: / }).waitFor();
      await until(async () => JSON.stringify(await record(page)) === JSON.stringify(wantRecord(6)),
        'the record of level 06');
      assert.equal(await page.getByLabel('Fit').isChecked(), false, 'Fit is off on a wide screen');
      await context.close();
    });
});
