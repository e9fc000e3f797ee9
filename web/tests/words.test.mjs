// The viewer page's words follow what it shows: a message goes when what it
// speaks of goes, a failed compare leaves no comparison behind it, the table
// names every plane the thumbnails say cannot be drawn, and the scale drawn
// is the scale the field shows. Used by the names of the controls.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  canvasPixels, description, missing, openBrowser, openFile, openPage, pixelDifference, python_dir, readBytes, run, sample, scratch,
  thumbnails, two, until, usedLevels,
} from './support.mjs';

const why_not = missing();
if (why_not) console.log(`# skipped: ${why_not}`);

describe('the viewer page\'s words', { skip: why_not ?? false }, () => {
  let browser, dir, levels;
  before(async () => {
    browser = await openBrowser();
    dir = scratch();
    levels = usedLevels(sample);
  });
  after(async () => { await browser?.close(); });

  // Read at once: a locator would wait for an alert that went meanwhile.
  const alertText = (page) => page.evaluate(() => document.getElementById('message').textContent);

  async function untilAlert(page, test, what) {
    let text;
    await until(async () => test(text = await alertText(page)), what)
      .catch(() => assert.fail(`${what}: the message is "${text}"`));
    return text;
  }

  async function viewLevel(page, slot) {
    await page.getByRole('button', { name: new RegExp(`^Level ${two(slot)}: `) }).click();
    const name = `Level ${two(slot)} picture`;
    await page.getByRole('img', { name, exact: true }).waitFor();
    return name;
  }

  // A copy of the sample whose W plane of slot, stored raw, is recorded two
  // bytes short: it passes every sanity check, but its 32766 bytes, read as
  // a stream, do not expand to a plane.
  function badStreamCopy(slot) {
    const bytes = Buffer.from(readBytes(sample));
    const length = 8 + 64 * slot + 28;
    assert.equal(bytes.readUInt32LE(length), 32768, 'the sample stores its planes raw');
    bytes.writeUInt32LE(32766, length);
    const path = join(dir, 'STREAM.MVL');
    writeFileSync(path, bytes);
    return path;
  }

  // A copy of the sample whose W plane of slot is recorded one byte short:
  // odd_length, a damage the page names in its message.
  function oddLengthCopy(slot) {
    const bytes = Buffer.from(readBytes(sample));
    const length = 8 + 64 * slot + 28;
    bytes.writeUInt32LE(bytes.readUInt32LE(length) - 1, length);
    const path = join(dir, 'ODD.MVL');
    writeFileSync(path, bytes);
    return path;
  }

  const setHash = (page, slot) => page.evaluate((h) => { location.hash = h; }, `#${two(slot)}`);

  test('a level asked for that is not there: its message goes when another level is shown, the file\'s stays',
    async () => {
      const unused = [99, 50, 11].find((s) => !levels.some((lv) => lv.slot === s));
      const shown = levels[1];
      const { page, context } = await openPage(browser);
      await openFile(page, sample, levels.length);
      await setHash(page, unused);
      await untilAlert(page, (t) => t === `Level ${two(unused)} is not a used level of E1.MVL.`, 'the missing level');
      await setHash(page, shown.slot);
      await page.getByRole('heading', { name: `Level ${two(shown.slot)}: ${shown.name}`, exact: true }).waitFor();
      await untilAlert(page, (t) => t === '', 'no message once a level is shown');

      // A damaged file: its message stands beside the missing level's, and
      // stays when that one goes, by the hash or by a thumbnail.
      await openFile(page, oddLengthCopy(levels[2].slot), levels.length);
      const damaged = await untilAlert(page, (t) => t.includes('ODD.MVL is damaged'), 'the file\'s damage');
      const missingLevel = `Level ${two(unused)} is not a used level of ODD.MVL.`;
      for (const show of [() => setHash(page, shown.slot), () => viewLevel(page, levels[0].slot)]) {
        await setHash(page, unused);
        await untilAlert(page, (t) => t.includes(missingLevel) && t.includes(damaged), 'both messages');
        await show();
        await untilAlert(page, (t) => t === damaged, 'the damage alone');
      }
      // A palette's fault stands beside the file's damage, and a good palette
      // takes only its own message away.
      const [bad, good] = [join(dir, 'bad.pal'), join(dir, 'good.pal')];
      writeFileSync(bad, '1 #12345\n');
      writeFileSync(good, '1 #123456 wall\n');
      await page.getByLabel('Palette file').setInputFiles(bad);
      await untilAlert(page, (t) => t.includes('bad.pal, line 1') && t.includes(damaged), 'the palette\'s fault');
      await page.getByLabel('Palette file').setInputFiles(good);
      await untilAlert(page, (t) => t === damaged, 'the damage alone after a good palette');
      // A good file opened: no word of the other file's damage.
      await openFile(page, sample, levels.length);
      await untilAlert(page, (t) => t === '', 'no message');
      await context.close();
    });

  // A copy of the sample with a few W words of one level changed.
  function changedCopy(slot) {
    const b = join(dir, 'names.MVL');
    copyFileSync(sample, b);
    const script = 'import sys, mavpack\n' +
      'with mavpack.edit(sys.argv[1]) as f:\n' +
      `    lv = f[${slot}]; p = lv.W.copy(); p[10:12, 20:23] ^= 1; lv.W = p\n`;
    run('/usr/bin/python3', ['-c', script, b], { PYTHONPATH: python_dir });
    return b;
  }

  test('a failed compare takes the earlier comparison away, its list and its frames; its message goes with the next',
    async () => {
      const slot = levels[1].slot;
      const compared = changedCopy(slot);
      const notes = join(dir, 'notes.txt');
      writeFileSync(notes, 'These are no levels.\n');
      const { page, context } = await openPage(browser);
      await openFile(page, sample, levels.length);
      const name = await viewLevel(page, slot);
      const plain = await canvasPixels(page, name);
      const list = page.getByRole('list', { name: 'Levels that differ' });
      const heading = page.getByRole('heading', { name: 'Compared with names.MVL' });

      await page.getByLabel('Compare with').setInputFiles(compared);
      await list.waitFor();
      await until(async () => pixelDifference(await canvasPixels(page, name), plain), 'the changed cells framed');

      await page.getByLabel('Compare with').setInputFiles(notes);
      await untilAlert(page, (t) => t.includes('notes.txt is not a level file'), 'the compare\'s fault');
      assert.equal(await list.count(), 0, 'the list of the earlier comparison');
      assert.equal(await heading.count(), 0, 'the heading of the earlier comparison');
      assert.equal(await page.getByRole('region', { name: 'Differences' }).count(), 0);
      assert.equal(await page.locator('#thumbnails button.differs').count(), 0, 'thumbnails marked as differing');
      assert.equal(pixelDifference(await canvasPixels(page, name), plain), null, `${name} without frames`);

      // Compared again, well: the fault's message goes, the comparison is back.
      await page.getByLabel('Compare with').setInputFiles(compared);
      await list.waitFor();
      await untilAlert(page, (t) => t === '', 'no message after a good compare');
      await context.close();
    });

  test('the labels name the files shown: a file that cannot be opened, compared or used is named only in its message',
    async () => {
      const compared = changedCopy(levels[1].slot);
      const other = join(dir, 'other.MVL');
      copyFileSync(sample, other);
      const [notes, empty, bad, good] = ['notes.txt', 'empty.MVL', 'broken.pal', 'colours.pal'].map((n) => join(dir, n));
      writeFileSync(notes, 'These are no levels.\n');
      writeFileSync(empty, '');
      writeFileSync(bad, '1 #12345\n');
      writeFileSync(good, '1 #123456 wall\n');
      const { page, context } = await openPage(browser);
      const pickers = ['Open level file', 'Compare with', 'Palette file'].map((l) => page.getByLabel(l));
      const names = async () => Promise.all(pickers.map((p) => description(p)));
      // Every word of the page, but for the message, and what the pickers hold.
      const outsideMessage = () => page.evaluate(() => {
        const shown = [...document.body.children].filter((e) => e.id !== 'message' && e.tagName !== 'SCRIPT');
        const inputs = [...document.querySelectorAll('input[type=file]')].map((i) => [...i.files].map((f) => f.name));
        return { text: shown.map((e) => e.innerText).join('\n'), held: inputs.flat() };
      });
      const namedOnlyInMessage = async (file) => {
        await untilAlert(page, (t) => t.includes(file), `a message naming ${file}`);
        const { text, held } = await outsideMessage();
        assert.ok(!text.includes(file), `${file} is named outside its message`);
        assert.deepEqual(held, [], 'the file inputs hold a file');
      };
      assert.deepEqual(await names(), ['No file open', 'No file compared', 'Built-in colours']);

      await openFile(page, sample, levels.length);
      assert.deepEqual(await names(), ['E1.MVL', 'No file compared', 'Built-in colours']);
      for (const file of [notes, empty]) {
        await pickers[0].setInputFiles(file);
        await namedOnlyInMessage(file.split('/').at(-1));
        assert.deepEqual(await names(), ['E1.MVL', 'No file compared', 'Built-in colours'], 'after a failed open');
        assert.equal(await thumbnails(page).count(), levels.length, 'the file shown');
      }

      await pickers[1].setInputFiles(compared);
      await page.getByRole('list', { name: 'Levels that differ' }).waitFor();
      assert.deepEqual(await names(), ['E1.MVL', 'names.MVL', 'Built-in colours'], 'after a compare');
      await pickers[1].setInputFiles(notes);
      await namedOnlyInMessage('notes.txt');
      assert.deepEqual(await names(), ['E1.MVL', 'No file compared', 'Built-in colours'], 'after a failed compare');
      await pickers[1].setInputFiles(compared);
      await page.getByRole('list', { name: 'Levels that differ' }).waitFor();

      await pickers[2].setInputFiles(bad);
      await namedOnlyInMessage('broken.pal');
      assert.deepEqual(await names(), ['E1.MVL', 'names.MVL', 'Built-in colours'], 'after a refused palette');
      await pickers[2].setInputFiles(good);
      await until(async () => (await names())[2] === 'Built-in colours, colours.pal', 'the palette named');

      // Another file opened: the comparison with the one before goes, and its name.
      await pickers[0].setInputFiles(other);
      await until(async () => (await names())[0] === 'other.MVL', 'other.MVL named');
      assert.deepEqual(await names(), ['other.MVL', 'No file compared', 'Built-in colours, colours.pal']);
      await context.close();
    });

  test('a plane whose stream does not expand has its fault in the table, as on its thumbnail and in the message',
    async () => {
      const slot = levels[2].slot;
      const { page, context } = await openPage(browser);
      await openFile(page, badStreamCopy(slot), levels.length);
      const thumbnail = page.getByRole('button', { name: new RegExp(`^Level ${two(slot)}: `) });
      assert.match(await thumbnail.textContent(), /W: bad_stream \(does not expand to 32768 bytes with tag abcd\)/);
      const table = page.getByRole('table', { name: 'Used levels' });
      const headers = await table.getByRole('columnheader').allTextContents();
      const problems = headers.indexOf('Problems');
      assert.ok(problems > 0, headers.join(', '));
      for (const lv of levels) {
        const row = table.getByRole('row').filter({ has: page.getByRole('cell', { name: two(lv.slot), exact: true }) });
        const cell = row.getByRole('cell').nth(problems);
        assert.equal(await cell.textContent(), lv.slot === slot ? 'W: bad_stream' : '', `Problems of level ${lv.slot}`);
      }
      await untilAlert(page, (t) => t.includes(`level ${two(slot)}, plane W: bad_stream`), 'the damage named');
      await context.close();
    });

  test('the scale typed is held to 1-16, and the field shows the scale drawn', async () => {
    const { page, context } = await openPage(browser);
    await openFile(page, sample, levels.length);
    const name = await viewLevel(page, levels[0].slot);
    const field = page.getByLabel('Scale');
    const canvas = page.getByRole('img', { name, exact: true });
    for (const [typed, drawn] of [['0', 1], ['-5', 1], ['3', 3], ['0.4', 1], ['2.6', 3], ['17', 16], ['400', 16]]) {
      await field.fill(typed);
      await field.press('Tab');
      const seen = async () => `${await canvas.evaluate((c) => c.width)} pixels wide, the field "${await field.inputValue()}"`;
      const want = `${128 * drawn} pixels wide, the field "${drawn}"`;
      await until(async () => (await seen()) === want, `scale ${typed} drawn at ${drawn}`)
        .catch(async () => assert.fail(`scale ${typed}: ${await seen()}, want ${want}`));
    }
    assert.equal(await thumbnails(page).count(), levels.length);
    await context.close();
  });
});
