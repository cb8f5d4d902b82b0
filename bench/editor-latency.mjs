// The web editor's latency as a user sees it: from a value typed into the
// open Boxes panel (its change event) to the page showing the preview of
// that value, in Debian's chromium through playwright-core. Not a test: a
// figure for docs/performance.md. Run it from the browser tests' folder of
// a build, where `npm ci` installed playwright-core:
//
//   cd build/tests/web && node ../../../bench/editor-latency.mjs [SCENE] [TIMES]
//
// SCENE defaults to examples/demo.json (640 x 480), TIMES to 40.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import url from 'node:url';

const require = createRequire(path.join(process.cwd(), 'latency.cjs'));
const { chromium } = require('playwright-core');
const here = path.dirname(url.fileURLToPath(import.meta.url));
const scene = process.argv[2] || path.join(here, '..', 'examples', 'demo.json');
const times = Number(process.argv[3] || 40);
const hud = process.env.HUD_BINARY || path.join(process.cwd(), '..', '..', 'bin', 'hud');

const editor = spawn(hud, ['edit', scene, '--web', '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
let out = '';
const address = await new Promise((resolve) => editor.stdout.on('data', (d) => {
  out += d;
  const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/);
  if (m) resolve(m[0]);
}));
const browser = await chromium.launch({ executablePath: process.env.HUD_CHROMIUM || '/usr/bin/chromium', headless: true });
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(address);
  await page.click('.window.top .control[data-label="Static Items :"] button[data-key$=":entry1"]');
  await page.waitForFunction(() => document.querySelector('.window.top')?.dataset.title === 'H.U.D Boxes');
  await page.click('.window.top .control[data-label="Box 1"] button.switch');
  const field = '.window.top .control[data-label="W :"][data-occurrence="1"] input';
  const took = [];
  for (let i = 0; i < times; ++i) {
    await page.waitForFunction(() => !document.querySelector('.window.top.busy') &&
      document.getElementById('preview').dataset.generation === document.body.dataset.generation);
    took.push(await page.evaluate(async ([sel, value]) => {
      const shown = document.getElementById('preview');
      const before = shown.dataset.generation;
      const start = performance.now();
      const input = document.querySelector(sel);
      input.value = String(value);
      input.dispatchEvent(new Event('change'));
      await new Promise((resolve) => {
        const look = () => (shown.dataset.generation !== before &&
          shown.dataset.generation === document.body.dataset.generation ? resolve() : requestAnimationFrame(look));
        look();
      });
      return performance.now() - start;
    }, [field, 50 + i]));
  }
  took.sort((a, b) => a - b);
  const at = (q) => took[Math.min(took.length - 1, Math.floor(q * took.length))].toFixed(1);
  console.log(`typed value to its preview shown, ${took.length} values: median ${at(0.5)} ms, ` +
    `fastest ${took[0].toFixed(1)} ms, 90 % within ${at(0.9)} ms, slowest ${took.at(-1).toFixed(1)} ms`);
} finally {
  await browser.close();
  editor.kill();
}
