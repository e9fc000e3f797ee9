// The viewer page in a real, headless Chromium, used as a person would: by
// the names of its controls. What it shows must equal what the native
// build's mvlmap and Python module say about the same file.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { readPng } from './png.mjs';
import {
  canvasPixels, firstNonZero, missing, mvlmap, openBrowser, openFile, openPage, pixelDifference, pythonWords,
  readBytes, run, runStatus, sample, scratch, thumbnails, two, until, usedLevels,
} from './support.mjs';

const why_not = missing();
if (why_not) console.log(`# skipped: ${why_not}`);

describe('the viewer page', { skip: why_not ?? false }, () => {
  let browser, dir, levels;
  before(async () => {
    browser = await openBrowser();
    dir = scratch();
    levels = usedLevels(sample);
  });
  after(async () => { await browser?.close(); });

  async function openLevel(page, slot, scale) {
    await page.getByRole('button', { name: new RegExp(`^Level ${two(slot)}: `) }).click();
    await page.getByLabel('Scale').fill(String(scale));
    const name = `Level ${two(slot)} picture`;
    await until(async () => (await canvasPixels(page, name)).width === 128 * scale,
      `${name} at scale ${scale}`);
    return name;
  }

  // The canvas equals the picture, allowing the page a moment to draw.
  async function assertCanvasIs(page, name, png) {
    const want = readPng(png);
    let diff;
    await until(async () => !(diff = pixelDifference(await canvasPixels(page, name), want)), `${name} = ${png}`, 5000)
      .catch(() => assert.fail(`${name} is not ${png}: ${diff}`));
  }

  test('the sample from disk: one thumbnail per used level, named by slot and name, and nothing loaded', async () => {
    const { page, context, requests, errors, url } = await openPage(browser);
    await openFile(page, sample, levels.length);
    for (const lv of levels) {
      assert.equal(await page.getByRole('button', { name: `Level ${two(lv.slot)}: ${lv.name}`, exact: true }).count(),
        1, `thumbnail of slot ${lv.slot}`);
    }
    await openLevel(page, levels[1].slot, 4);
    assert.deepEqual(requests.filter((u) => u !== url && !u.startsWith('data:') && !u.startsWith('blob:')), []);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the level view at scales 1 and 4 is mvlmap render\'s picture, pixel for pixel', async () => {
    const { page, context } = await openPage(browser);
    await openFile(page, sample, levels.length);
    for (const scale of [1, 4]) {
      const out = join(dir, `render-${scale}`);
      run(mvlmap, ['render', sample, '-o', out, '--scale', String(scale)]);
      for (const lv of levels) {
        const name = await openLevel(page, lv.slot, scale);
        await assertCanvasIs(page, name, join(out, `E1-${two(lv.slot)}.png`));
      }
    }
    await context.close();
  });

  test('the readout over a cell gives its place and the words the Python module reads', async () => {
    const { page, context } = await openPage(browser);
    await openFile(page, sample, levels.length);
    const slot = levels.find((lv) => lv.specials > 0 && lv.compressed)?.slot ?? levels[0].slot;
    // The corners, and cells whose S and I words are not zero, so that every
    // word of the readout is seen with a value.
    const cells = [[0, 0], [127, 0], [0, 127], [127, 127], [64, 64], ...firstNonZero(sample, slot)];
    const words = pythonWords(sample, slot, cells);
    const name = await openLevel(page, slot, 4);
    const canvas = page.getByRole('img', { name, exact: true });
    await canvas.scrollIntoViewIfNeeded();
    const box = await canvas.boundingBox();
    const status = page.getByRole('status');
    for (const [k, [x, y]] of cells.entries()) {
      await page.mouse.move(box.x + (x + 0.5) * box.width / 128, box.y + (y + 0.5) * box.height / 128);
      const hex = (w) => `0x${w.toString(16).padStart(4, '0')}`;
      const [w, s, i] = words[k];
      const want = [`x ${x}, y ${y}`, `W ${hex(w)}`, `S ${hex(s)}`, `I ${hex(i)}`];
      const text = await until(async () => {
        const t = await status.textContent();
        return want.every((part) => t.includes(part)) && t;
      }, `readout ${want.join(' ')}`, 3000).catch(async () => assert.fail(
        `readout at (${x}, ${y}) is "${await status.textContent()}", want ${want.join(' ')}`));
      assert.ok(new RegExp(`\\bx ${x}, y ${y}\\b`).test(text), text);
    }
    await context.close();
  });
});
