#!/usr/bin/env node
// The viewer page against mvlmap on the same 100-level compressed file, in
// the same run: the time from picking the file to the last thumbnail drawn,
// and to the frame that shows them on the screen, against `mvlmap render
// --sheet --scale 1` of that file; the page's size and its memory with the
// file open.
//
//   node bench/web_bench.mjs [--runs N] [--check]
//
// Needs build/web/mavpack-viewer.html (cmake --build --preset web), the
// native build (build/release, or MAVPACK_NATIVE_BUILD) and web/node_modules
// (scripts/install-deps.sh --web). Prints a Markdown table; with --check it
// exits 1 when a figure is over its target.
import { execFileSync } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { missing, mvlgen, mvlmap, openBrowser, openPage, scratch, viewer } from '../web/tests/support.mjs';

const args = process.argv.slice(2);
const runs = Number(args.includes('--runs') ? args[args.indexOf('--runs') + 1] : 7);
const check = args.includes('--check');
const why_not = missing();
if (why_not) { console.error(`web_bench: ${why_not}`); process.exit(2); }

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const dir = scratch();
const file = join(dir, 'E1.MVL');
execFileSync(mvlgen, ['--levels', '100', '--compressed', '--seed', '7', '-o', file]);

function timeMvlmap() {
  const start = process.hrtime.bigint();
  execFileSync(mvlmap, ['render', file, '--sheet', '--scale', '1', '-o', join(dir, 'sheet')]);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

// The page is served from here, isolated from other origins, so that the
// browser gives the time a frame was shown to a few microseconds (it rounds it
// to 4 ms otherwise); opened from disk it works the same.
const html = readFileSync(viewer);
const server = createServer((request, response) => {
  response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cross-origin-opener-policy': 'same-origin',
    'cross-origin-embedder-policy': 'require-corp' });
  response.end(html);
});
await new Promise((listening) => server.listen(0, '127.0.0.1', listening));
const url = `http://127.0.0.1:${server.address().port}/mavpack-viewer.html`;

// In the page: from the file input's change event (the file picked) to the
// grid's count of drawn thumbnails reaching every used level; then to the
// end of the frame's work on the page's thread (a task after the next
// animation frame), and to the time the frame that shows them was shown.
// That frame is the first to paint a mark put in the page as the count is
// reached (so before that frame is made): the mark's element timing gives
// the time the frame was presented, after its raster and compositing too.
async function timePage(browser) {
  const { page, context } = await openPage(browser, url);
  if (!await page.evaluate(() => crossOriginIsolated)) throw new Error('the page is not isolated: frame times in 4 ms steps');
  await page.evaluate(() => {
    window.benchDone = new Promise((done) => {
      let start = 0;
      document.addEventListener('change', () => { start = performance.now(); }, true);
      const grid = document.querySelector('[role="group"][aria-label="Levels"]');
      new MutationObserver((changes, observer) => {
        const buttons = grid.querySelectorAll('button').length;
        if (!buttons || grid.dataset.drawn !== String(buttons)) return;
        observer.disconnect();
        const drawn = performance.now() - start;
        const mark = document.createElement('span');
        mark.textContent = '.';
        mark.setAttribute('elementtiming', 'bench-thumbnails-shown');
        Object.assign(mark.style, { position: 'fixed', left: '0', top: '0' });
        const shown = new Promise((seen) => new PerformanceObserver((list) => {
          for (const e of list.getEntries()) if (e.identifier === 'bench-thumbnails-shown') seen(e.presentationTime ?? e.renderTime);
        }).observe({ type: 'element' }));
        document.body.appendChild(mark);
        const worked = new Promise((w) => requestAnimationFrame(() => setTimeout(() => w(performance.now()), 0)));
        Promise.all([worked, shown]).then(([w, s]) => done({ drawn, worked: w - start, ms: s - start, buttons }));
      }).observe(grid, { attributes: true, attributeFilter: ['data-drawn'] });
    });
  });
  await page.getByLabel('Open level file').setInputFiles(file);
  const { drawn, worked, ms, buttons } = await page.evaluate(() => window.benchDone);
  if (buttons !== 100) throw new Error(`${buttons} thumbnails, want 100`);
  const cdp = await context.newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const heap = await cdp.send('Runtime.getHeapUsage');
  // The module is the page's viewer.module (a global Module before the page
  // could start a fresh one), so that older builds can be measured too.
  const wasm = await page.evaluate(() => (window.viewer?.module ?? window.Module).HEAPU8.buffer.byteLength);
  await context.close();
  return { drawn, worked, ms, heap: heap.usedSize, wasm };
}

const browser = await openBrowser();
const page_ms = [], drawn_ms = [], worked_ms = [], tool_ms = [];
let memory = null;
timeMvlmap();  // the file into the page cache, for both sides alike
for (let i = 0; i < runs; i++) {
  tool_ms.push(timeMvlmap());
  const r = await timePage(browser);
  page_ms.push(r.ms);
  drawn_ms.push(r.drawn);
  worked_ms.push(r.worked);
  if (!memory || r.heap + r.wasm > memory.heap + memory.wasm) memory = r;
}
await browser.close();
server.close();

const mib = (n) => (n / 1048576).toFixed(2);
const size = statSync(viewer).size;
const ratio = median(page_ms) / median(tool_ms);
const total = memory.heap + memory.wasm;
const tool = `mvlmap render --sheet --scale 1: ${median(tool_ms).toFixed(1)} ms`;
const against = (ms) => `${(median(ms) / median(tool_ms)).toFixed(2)}×`;
const rows = [
  ['100 compressed levels, every thumbnail drawn (data-drawn)', `${median(drawn_ms).toFixed(1)} ms`, tool,
    against(drawn_ms), '', true],
  ['the same, the frame\'s work on the page\'s thread done', `${median(worked_ms).toFixed(1)} ms`, tool,
    against(worked_ms), '', true],
  ['the same, to the frame that shows them', `${median(page_ms).toFixed(1)} ms`, tool, `${ratio.toFixed(2)}×`,
    '≤ 1.5×', ratio <= 1.5],
  ['the HTML file', `${mib(size)} MiB`, '', '', '≤ 1.5 MiB', size <= 1.5 * 1048576],
  ['memory, the file open (JS heap + wasm memory)', `${mib(total)} MiB`,
    `${mib(memory.heap)} + ${mib(memory.wasm)} MiB`, '', '≤ 64 MiB', total <= 64 * 1048576],
];
console.log(`${runs} runs each, medians; ${new Date().toISOString().slice(0, 10)}`);
console.log('| case | page | against | ratio | target | met |');
console.log('|---|---|---|---|---|---|');
for (const r of rows) console.log(`| ${r.slice(0, 5).join(' | ')} | ${r[5] ? 'yes' : 'NO'} |`);
if (check && rows.some((r) => !r[5])) process.exit(1);
