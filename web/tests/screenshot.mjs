// Makes the README's picture of the page: the sample open, one level in the
// level view with its record, a cell clicked and its value picked.   node web/tests/screenshot.mjs OUT.png
import { missing, openBrowser, openFile, openPage, sample, usedLevels } from './support.mjs';

const out = process.argv[2];
const why_not = missing();
if (!out || why_not) { console.error(why_not ?? 'usage: screenshot.mjs OUT.png'); process.exit(2); }
const browser = await openBrowser();
const { page } = await openPage(browser);
await page.setViewportSize({ width: 1280, height: 900 });
const levels = usedLevels(sample);
await openFile(page, sample, levels.length);
await page.getByRole('button', { name: /^Level 01: / }).click();
await page.getByLabel('Scale').fill('3');
const box = await page.getByRole('img', { name: 'Level 01 picture' }).boundingBox();
// A corridor cell, whose word some 340 cells of the level hold.
await page.mouse.click(box.x + 52.5 * 3, box.y + 38.5 * 3);
await page.locator('#pick').filter({ hasText: /in the file$/ }).waitFor();
await page.screenshot({ path: out });
await browser.close();
