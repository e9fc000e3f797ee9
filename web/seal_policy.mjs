// Writes into the linked page its Content Security Policy's hashes: each
// inline script and style is allowed by the SHA-256 of its text, so that
// the policy allows no other script or style, inline or not.
//
//   node seal_policy.mjs PAGE.html
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';

const [page] = process.argv.slice(2);
let html = readFileSync(page, 'utf8');
const hashes = (tag) => [...html.matchAll(new RegExp(`<${tag}>([^]*?)</${tag}>`, 'g'))]
  .map((m) => `'sha256-${createHash('sha256').update(m[1], 'utf8').digest('base64')}'`).join(' ');
for (const [token, tag] of [['PAGE_SCRIPT_HASHES', 'script'], ['PAGE_STYLE_HASHES', 'style']]) {
  const sources = hashes(tag);
  if (!html.includes(token) || !sources) {
    console.error(`seal_policy: ${page} has no ${token} in its policy or no <${tag}> to hash`);
    process.exit(1);
  }
  html = html.replace(token, sources);
}
writeFileSync(page, html);
