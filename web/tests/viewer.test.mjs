// The viewer page in a real, headless Chromium, used as a person would: by
// the names of its controls. What it shows must equal what the native
// build's mvlmap and Python module say about the same file.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { decodePng, readPng } from './png.mjs';
import {
  canvasPixels, description, firstNonZero, missing, python_dir, mvlgen, mvlmap, openBrowser, openFile, openPage,
  pixelDifference, pythonWords, readBytes, run, runStatus, sample, scratch, strayRequests, thumbnails, two, until,
  usedLevels, viewer,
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
    assert.deepEqual(await strayRequests(page, requests, url), []);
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

  // What the screen shows in a thumbnail's picture: the 128 × 128 box of
  // its button (at the whole pixel the browser puts it on), screenshot.
  async function thumbnailOnScreen(page, slot) {
    const button = page.getByRole('button', { name: new RegExp(`^Level ${two(slot)}: `) });
    await button.scrollIntoViewIfNeeded();
    const box = await button.evaluate((b) => {
      const found = [...b.querySelectorAll('*')].map((e) => e.getBoundingClientRect())
        .find((r) => r.width === 128 && r.height === 128);
      return found ? { x: Math.round(found.x), y: Math.round(found.y), width: 128, height: 128 } : null;
    });
    assert.ok(box, `level ${slot}'s thumbnail has no 128 × 128 picture`);
    return decodePng(await page.screenshot({ clip: box }), `thumbnail ${slot}`);
  }

  async function assertThumbnailsAre(page, out, when) {
    for (const lv of levels) {
      const want = readPng(join(out, `E1-${two(lv.slot)}.png`));
      let diff;
      await until(async () => !(diff = pixelDifference(await thumbnailOnScreen(page, lv.slot), want)),
        `thumbnail ${lv.slot} ${when}`, 5000)
        .catch(() => assert.fail(`thumbnail of level ${lv.slot} on the screen ${when} is not mvlmap render's: ${diff}`));
    }
  }

  test('every thumbnail on the screen is mvlmap render\'s picture at scale 1: opened, with a palette and a plane ' +
    'off, and at another width of the page', async () => {
    const { page, context } = await openPage(browser);
    await openFile(page, sample, levels.length);
    const plain = join(dir, 'thumbnails');
    run(mvlmap, ['render', sample, '-o', plain, '--scale', '1', '-q']);
    await assertThumbnailsAre(page, plain, 'as opened');

    const palette = join(dir, 'thumbnails.pal');
    writeFileSync(palette, '0 #102030 floor\n1 #405060 wall\n2 #c0c000 door\n');
    await page.getByLabel('Palette file').setInputFiles(palette);
    await page.getByLabel('S', { exact: true }).uncheck();
    const changed = join(dir, 'thumbnails-changed');
    run(mvlmap, ['render', sample, '-o', changed, '--scale', '1', '-q', '--palette', palette, '--planes', 'W,I']);
    await assertThumbnailsAre(page, changed, 'with a palette and S off');

    // Fewer columns: every picture moves with its thumbnail.
    await page.setViewportSize({ width: 500, height: 900 });
    await assertThumbnailsAre(page, changed, 'on a narrower page');
    await context.close();
  });

  test('a level file with no used level says so and shows no thumbnail; the page goes on, the next file shows', async () => {
    const { page, context, errors } = await openPage(browser);
    const none = join(dir, 'NONE.MVL');
    run(mvlgen, ['--levels', '0', '-o', none]);
    await page.getByLabel('Open level file').setInputFiles(none);
    const alert = page.getByRole('alert');
    await until(async () => (await alert.textContent()).includes('NONE.MVL holds no used level'), 'the message');
    const grid = page.getByRole('group', { name: 'Levels' });
    await until(async () => (await grid.getAttribute('data-drawn')) === '0', 'no thumbnail drawn');
    assert.equal(await thumbnails(page).count(), 0);
    assert.doesNotMatch(await alert.textContent(), /failed/);
    await openFile(page, sample, levels.length);
    assert.deepEqual(errors, []);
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

  // A copy of the sample with a few words changed through the Python module,
  // one record renamed, and mvlmap diff's answer for it.
  function changedCopy() {
    const b = join(dir, 'E1-changed.MVL');
    copyFileSync(sample, b);
    const [w, s] = [levels[1].slot, levels[4].slot];
    const script = 'import sys, mavpack\n' +
      'with mavpack.edit(sys.argv[1]) as f:\n' +
      `    lv = f[${w}]; p = lv.W.copy(); p[10:12, 20:23] ^= 1; lv.W = p\n` +
      `    lv = f[${s}]; p = lv.S.copy(); p[127, 0] ^= 0x100; p[64, 90] ^= 3; lv.S = p\n` +
      `    f[${levels[2].slot}].name = "renamed"\n`;
    run('/usr/bin/python3', ['-c', script, b], { PYTHONPATH: python_dir });
    const diff = runStatus(mvlmap, ['diff', sample, b, '--picture', join(dir, 'diff')]);
    assert.equal(diff.status, 1, diff.stderr);
    const slots = diff.stdout.trim().split('\n').map((l) => JSON.parse(l)).filter((d) => 'slot' in d);
    return { b, slots };
  }

  test('a compared file: the levels that differ are listed, and the level view frames the cells mvlmap diff reports', async () => {
    const { b, slots } = changedCopy();
    const { page, context } = await openPage(browser);
    await openFile(page, sample, levels.length);
    await page.getByLabel('Compare with').setInputFiles(b);
    const list = page.getByRole('list', { name: 'Levels that differ' });
    await list.waitFor();
    const listed = (await list.getByRole('listitem').allTextContents()).map((t) => Number(/^Level (\d\d)/.exec(t)?.[1]));
    assert.deepEqual(listed, slots.map((d) => d.slot));
    for (const d of slots.filter((d) => d.planes)) {
      const changed = new Set(Object.values(d.planes).flatMap((p) => p.changes.map(([x, y]) => `${x},${y}`)));
      const name = await openLevel(page, d.slot, 4);
      const got = await canvasPixels(page, name);
      const want = readPng(join(dir, 'diff', `E1-changed-${two(d.slot)}.png`));
      // mvlmap draws the compared file's words; the page may draw either
      // side's inside a changed cell, but its frame and every other cell
      // must be mvlmap's.
      for (const key of changed) {
        const [x, y] = key.split(',').map(Number);
        for (const [dx, dy] of [[1, 1], [2, 1], [1, 2], [2, 2]]) {
          const i = ((y * 4 + dy) * 512 + x * 4 + dx) * 4;
          for (let c = 0; c < 4; c++) got.rgba[i + c] = want.rgba[i + c];
        }
      }
      assert.equal(pixelDifference(got, want), null, `${name} compared`);
    }
    await context.close();
  });

  // A file whose plane records point at odd lengths and past the end: opened
  // with its problems, the broken planes drawn as mvlmap draws them.
  function damagedCopy() {
    const bytes = Buffer.from(readBytes(sample));
    const record = (slot) => 8 + 64 * slot;
    bytes.writeUInt32LE(bytes.readUInt32LE(record(levels[3].slot) + 28) - 1, record(levels[3].slot) + 28);
    bytes.writeUInt32LE(bytes.length + 2, record(levels[5].slot) + 16 + 8);
    const path = join(dir, 'DAMAGED.MVL');
    writeFileSync(path, bytes);
    return path;
  }

  test('a damaged plane is drawn as mvlmap draws it, with its problem; the other levels still show', async () => {
    const file = damagedCopy();
    const info = JSON.parse(run(mvlmap, ['info', file]).trim());
    const ids = info.problems.map((p) => p.check);
    assert.ok(ids.includes('odd_length') && ids.includes('past_eof'), JSON.stringify(info.problems));
    const { page, context } = await openPage(browser);
    await openFile(page, file, levels.length);
    const out = join(dir, 'damaged');
    runStatus(mvlmap, ['render', file, '-o', out, '--scale', '4']);
    for (const p of info.problems) {
      const thumb = page.getByRole('button', { name: new RegExp(`^Level ${two(p.level)}: `) });
      assert.match(await thumb.textContent(), new RegExp(`\\b${p.check}\\b`), `thumbnail of ${p.level}`);
    }
    for (const slot of new Set(info.problems.map((p) => p.level))) {
      const name = await openLevel(page, slot, 4);
      await assertCanvasIs(page, name, join(out, `DAMAGED-${two(slot)}.png`));
    }
    await context.close();
  });

  test('a file that is no level file, or is empty, gives a message naming it; the page stays usable', async () => {
    const { page, context } = await openPage(browser);
    const cases = [['notes.txt', 'These are no levels.\n'], ['nothing.MVL', ''], ['short.MVL', 'MVL1']];
    for (const [file, text] of cases) {
      const path = join(dir, file);
      writeFileSync(path, text);
      await page.getByLabel('Open level file').setInputFiles(path);
      const alert = page.getByRole('alert');
      await until(async () => (await alert.textContent()).includes(file), `a message naming ${file}`, 5000)
        .catch(async () => assert.fail(`message for ${file}: "${await alert.textContent()}"`));
      if (text === '') assert.match(await alert.textContent(), /empty/i);
      // The thumbnails of the sample opened before are still there; the
      // message going away (gone, not merely blank) shows it opened again.
      await page.getByLabel('Open level file').setInputFiles(sample);
      await until(async () => (await alert.count()) === 0, `no message after ${file} and the sample`, 5000);
      assert.equal(await thumbnails(page).count(), levels.length);
    }
    await context.close();
  });

  test('with no file open a drop area says what to do; a file dropped on it opens, and "choose one" picks one', async () => {
    const { page, context, errors } = await openPage(browser);
    const area = page.getByText('Drop a level file here, or choose one', { exact: true });
    assert.equal(await area.isVisible(), true, 'the drop area with its words');
    // A drop as the browser makes one: a DataTransfer holding the file.
    const bytes = readBytes(sample).toString('base64');
    const transfer = await page.evaluateHandle((b64) => {
      const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const t = new DataTransfer();
      t.items.add(new File([data], 'E1.MVL'));
      return t;
    }, bytes);
    await area.dispatchEvent('dragover', { dataTransfer: transfer });
    await area.dispatchEvent('drop', { dataTransfer: transfer });
    await until(async () => (await thumbnails(page).count()) === levels.length, 'the dropped file open');
    assert.equal(await description(page.getByLabel('Open level file')), 'E1.MVL');
    assert.equal(await area.isVisible(), false, 'the drop area once a file is open');
    await context.close();

    // The area's button opens the file chooser of the level file.
    const fresh = await openPage(browser);
    const [chooser] = await Promise.all([fresh.page.waitForEvent('filechooser'),
      fresh.page.getByRole('button', { name: 'choose one', exact: true }).click()]);
    await chooser.setFiles(sample);
    await until(async () => (await thumbnails(fresh.page).count()) === levels.length, 'the chosen file open');
    assert.deepEqual([...errors, ...fresh.errors], []);
    await fresh.context.close();
  });

  test('from a static host the page loads nothing but itself', async () => {
    const html = readBytes(viewer);
    const server = createServer((req, res) => {
      if (req.url === '/mavpack-viewer.html') res.writeHead(200, { 'content-type': 'text/html' }).end(html);
      else res.writeHead(404).end();
    });
    await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
    const url = `http://127.0.0.1:${server.address().port}/mavpack-viewer.html`;
    try {
      const { page, context, requests, errors } = await openPage(browser, url);
      await openFile(page, sample, levels.length);
      await openLevel(page, levels[0].slot, 2);
      assert.deepEqual(await strayRequests(page, requests, url), []);
      assert.deepEqual(errors, []);
      await context.close();
    } finally {
      server.close();
    }
  });
});
