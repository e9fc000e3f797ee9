// A word picked in the level view, by a click or from the keyboard: the cells
// marked over the picture and the counts said must be mvlmap find's for the
// same file, word and plane.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  findWord, firstNonZero, missing, mvlgen, openBrowser, openFile, openPage, pickLine, python_dir, pythonWords,
  readBytes, run, scratch, two, until,
} from './support.mjs';

const why_not = missing();
if (why_not) console.log(`# skipped: ${why_not}`);

const hex = (w) => `0x${w.toString(16).padStart(4, '0')}`;
const count = (n) => n.toLocaleString('en-US');
const marker = [0xff, 0xd4, 0x00, 0xff];

describe('a word picked in the level view', { skip: why_not ?? false }, () => {
  let browser, dir, hundred;
  before(async () => {
    browser = await openBrowser();
    dir = scratch();
    hundred = join(dir, 'HUNDRED.MVL');
    run(mvlgen, ['--levels', '100', '--compressed', '--seed', '7', '-o', hundred]);
  });
  after(async () => {
    await browser?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  // The hundred levels with one cell of slot 42 given a word no other holds.
  function oneCellCopy() {
    const path = join(dir, 'ONE.MVL');
    copyFileSync(hundred, path);
    const script = 'import sys, mavpack\n' +
      'with mavpack.edit(sys.argv[1]) as f:\n' +
      '    lv = f[42]; p = lv.W.copy(); p[7, 5] = 0x1234; lv.W = p\n';
    run('/usr/bin/python3', ['-c', script, path], { PYTHONPATH: python_dir });
    return path;
  }

  // The hundred levels with slot 10's W plane recorded a byte short: a plane
  // that fails a check is not searched, in the file's count too.
  function oddLengthCopy() {
    const bytes = Buffer.from(readBytes(hundred));
    const at = 8 + 64 * 10 + 28;
    bytes.writeUInt32LE(bytes.readUInt32LE(at) - 1, at);
    const path = join(dir, 'ODD.MVL');
    writeFileSync(path, bytes);
    return path;
  }

  // Opens file, named as the page's label names it, and waits for its
  // hundred thumbnails (a file of as many levels may have been open before).
  async function openHundred(page, file) {
    await page.getByLabel('Open level file').setInputFiles(file);
    const name = file.split('/').at(-1);
    await until(async () => (await page.locator('#intro').textContent()).startsWith(`${name}: `) &&
      (await page.getByRole('group', { name: 'Levels' }).getAttribute('data-drawn')) === '100', `${name} open`);
  }

  async function viewLevel(page, slot) {
    await page.getByRole('button', { name: new RegExp(`^Level ${two(slot)}: `) }).click();
    await page.getByLabel('Scale').fill('4');
    const canvas = page.getByRole('img', { name: `Level ${two(slot)} picture`, exact: true });
    await until(async () => (await canvas.evaluate((c) => c.width)) === 512, `level ${slot} at scale 4`);
    return canvas;
  }

  const pickText = (page) => page.locator('#pick').textContent();

  const seen = [];
  async function untilPick(page, want) {
    seen.push(want);
    await until(async () => (await pickText(page)) === want, `the pick line "${want}"`, 5000)
      .catch(async () => assert.fail(`the pick line is "${await pickText(page)}", want "${want}"`));
  }

  // The marks over the picture at scale 4: a cell is picked when its middle
  // is left clear, and then its frame is the marker's colour; every other
  // cell is dimmed. Gives the picked cells as "x,y", read in the page (a
  // million numbers are slow to hand over).
  async function markedCells(page) {
    // Without the keyboard's cursor, which the focused picture shows.
    await page.evaluate(() => document.activeElement?.blur());
    const got = await page.locator('#view-marks').evaluate((c, marker) => {
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      if (d.every((v, i) => i % 4 !== 3 || v === 0)) return { width: c.width, clear: true, picked: [], frames: [] };
      const picked = [], frames = [];
      for (let y = 0; y < 128; y++) {
        for (let x = 0; x < 128; x++) {
          if (d[((y * 4 + 2) * c.width + x * 4 + 2) * 4 + 3] !== 0) continue;
          picked.push(`${x},${y}`);
          const corner = (y * 4 * c.width + x * 4) * 4;
          if (marker.some((v, k) => d[corner + k] !== v)) frames.push(`${x},${y}`);
        }
      }
      return { width: c.width, clear: false, picked, frames };
    }, marker);
    assert.equal(got.width, 512);
    assert.deepEqual(got.frames, [], 'picked cells whose frame is not the marker\'s colour');
    return got;
  }

  async function assertMarks(page, found, slot) {
    const want = (found.cells.get(slot) ?? []).map(([x, y]) => `${x},${y}`);
    const { picked, clear } = await markedCells(page);
    assert.ok(!clear, 'nothing is marked or dimmed');
    assert.deepEqual(picked, want, `the cells marked in level ${slot}`);
  }

  const click = async (canvas, [x, y]) => {
    const box = await canvas.boundingBox();
    await canvas.click({ position: { x: (x + 0.5) * box.width / 128, y: (y + 0.5) * box.height / 128 } });
  };

  test('a click picks the word of a cell in the chosen plane: its cells marked, counted as mvlmap find counts them',
    async () => {
      const one = oneCellCopy();
      const odd = oddLengthCopy();
      // file, slot, plane, cell; then another level shown with the pick kept.
      const cases = [
        [hundred, 3, 'W', [10, 20], 4],
        [hundred, 5, 'S', firstNonZero(hundred, 5)[0], 6],
        [one, 42, 'W', [5, 7], 41],
        [odd, 11, 'W', [10, 20], 10],
      ];
      const { page, context, errors } = await openPage(browser);
      for (const [file, slot, plane, cell, then] of cases) {
        await openHundred(page, file);
        const word = pythonWords(file, slot, [cell])[0]['WSI'.indexOf(plane)];
        const found = findWord(file, plane, word);
        const canvas = await viewLevel(page, slot);
        await page.getByLabel('Pick in plane').selectOption(plane);
        await click(canvas, cell);
        await untilPick(page, pickLine(plane, word, found, slot));
        await assertMarks(page, found, slot);
        await viewLevel(page, then);
        if (file === odd) {
          assert.equal(found.status, 2, 'find names the plane it could not search');
          await untilPick(page,
            `W ${hex(word)}: this level's plane cannot be read (odd_length), ${count(found.total)} in the file`);
        } else {
          await untilPick(page, pickLine(plane, word, found, then));
        }
        await assertMarks(page, found, then);
        await page.keyboard.press('Escape');
        await untilPick(page, '');
        assert.ok((await markedCells(page)).clear, 'Escape leaves marks behind');
        if (file === odd) {
          // A cell of the plane that cannot be read picks nothing.
          await click(page.getByRole('img', { name: 'Level 10 picture', exact: true }), cell);
          await untilPick(page, 'W: this level\'s plane cannot be read; nothing is picked.');
          assert.ok((await markedCells(page)).clear, 'marks of a plane that cannot be read');
        }
      }
      // Among the lines seen, a singular and a count with a thousands separator.
      assert.ok(seen.includes('W 0x1234: 1 cell in this level, 1 in the file'), seen.join('\n'));
      assert.ok(seen.some((l) => /: \d{1,3}(,\d{3})+ cells in this level/.test(l)), seen.join('\n'));
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('the picture is focusable: the arrow keys move over its cells, not to another level, and Enter picks',
    async () => {
      const { page, context } = await openPage(browser);
      await openFile(page, hundred, 100);
      await viewLevel(page, 3);
      const cells = page.getByRole('group', { name: 'Level 03 cells', exact: true });
      await cells.focus();
      const status = page.getByRole('status');
      const at = async (x, y) => until(async () => (await status.textContent()).startsWith(`x ${x}, y ${y}: `),
        `the readout at ${x}, ${y}`, 3000).catch(async () => assert.fail(`readout "${await status.textContent()}"`));
      await at(0, 0);
      for (const key of ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowDown', 'ArrowDown']) {
        await page.keyboard.press(key);
      }
      await at(3, 2);
      await page.keyboard.press('Shift+ArrowRight');
      await at(11, 2);
      await page.keyboard.press('ArrowLeft');
      await at(10, 2);
      assert.equal(await page.getByRole('heading', { name: /^Level \d\d: / }).textContent(), 'Level 03: Level 4');
      await page.keyboard.press('Enter');
      const word = pythonWords(hundred, 3, [[10, 2]])[0][0];
      const found = findWord(hundred, 'W', word);
      await untilPick(page, pickLine('W', word, found, 3));
      // The picture keeps its name among the cells' group.
      assert.equal(await cells.getByRole('img', { name: 'Level 03 picture', exact: true }).count(), 1);
      await page.keyboard.press('Escape');
      await untilPick(page, '');
      await context.close();
    });
});
