// `hud edit SCENE --web` in a real browser: Debian's chromium driven by
// playwright-core. Each test starts the command on a small scene of its own,
// opens the printed address and works the module's panels as a person does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const HUD = process.env.HUD_BINARY;
const CHROMIUM = process.env.HUD_CHROMIUM;
assert.ok(HUD, 'HUD_BINARY names the hud command');
assert.ok(CHROMIUM, 'HUD_CHROMIUM names the browser');

// 320 x 240 is the module's default base size: settings are pixels.
const BACKGROUND = [16, 24, 48, 255];
const SCENE = {
  fps: 10,
  frames: [0, 9],
  size: [320, 240],
  background: { color: BACKGROUND },
  items: [
    { name: 'Jet', type: 'object', position: [0, 0, 0] },
    { name: 'Gauge', type: 'object', scale: [0.5, 1, 1] },
  ],
  filters: [{ server: 'Ovra_HUDBETA' }],
};

function sceneFile(changes = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hud-web-'));
  const file = path.join(dir, 'scene.json');
  fs.writeFileSync(file, JSON.stringify(Object.assign({}, SCENE, changes), null, 2) + '\n');
  return { dir, file };
}

// Starts `hud edit FILE --web --port 0` and resolves with the address it prints.
function startEditor(file) {
  const child = spawn(HUD, ['edit', file, '--web', '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '', err = '';
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  child.stderr.on('data', (d) => { err += d; });
  const url = new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=[0-9a-f]+/);
      if (m) resolve(m[0]);
    });
    exited.then((code) => reject(new Error(`hud edit exited (${code}) before printing its address:\n${out}${err}`)));
  });
  return { child, url, exited, output: () => out + err };
}

// `what` may be a function, asked when the time is up (for the output so far).
async function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out: ${typeof what === 'function' ? what() : what}`)), ms);
  });
  try { return await Promise.race([promise, timeout]); } finally { clearTimeout(timer); }
}

function request(url, headers = {}) {
  return new Promise((resolve, reject) => {
    http.get(url, { headers }, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    }).on('error', reject);
  });
}

// ------------------------------------------------------------ page helpers

const top = '.window.top';
const ctl = (label, occurrence = 1) => `${top} .control[data-label="${label}"][data-occurrence="${occurrence}"]`;

async function settled(page) {
  await page.waitForFunction(() => {
    const w = document.querySelector('.window.top');
    return w && !w.classList.contains('busy');
  });
}

async function topTitle(page) {
  await settled(page);
  return page.getAttribute(top, 'data-title');
}

// Types a value and presses Enter; waits until the module has played it and
// the panel is drawn again with the value.
async function setNumber(page, label, value, occurrence = 1, part = '') {
  const input = `${ctl(label, occurrence)} input[data-key$=":${part}"]`;
  const old = await page.$(input);
  await page.fill(input, String(value));
  await page.press(input, 'Enter');
  await page.waitForFunction(([sel, v, before]) => {
    const e = document.querySelector(sel);
    return e && e !== before && e.dataset.server === v && !document.querySelector('.window.top.busy');
  }, [input, String(value), old]);
}

async function setColour(page, label, rgb) {
  for (const [i, part] of ['red', 'green', 'blue'].entries()) await setNumber(page, label, rgb[i], 1, part);
}

async function switchOn(page, label) {
  const button = `${ctl(label)} button.switch`;
  await page.click(button);
  await page.waitForSelector(`${button}[aria-checked="true"]`);
}

async function pick(page, label, entry) {
  await page.click(`${ctl(label)} button[data-key$=":entry${entry}"]`);
}

async function press(page, which) {
  await page.click(`${top} .buttons button.${which}`);
}
// Presses OK or Cancel on the main panel and waits for the edit to end. A
// press that lands on a panel the page is just drawing again goes to the
// panel as it was and is refused as stale (the page shows a note): then the
// page settles and the button is pressed again.
async function finishWith(page, which) {
  const finished = () => page.evaluate(() => document.body.dataset.finished === 'true');
  for (let attempt = 1; ; ++attempt) {
    await page.waitForFunction(() => {
      if (document.body.dataset.finished === 'true') return true;
      const w = document.querySelector('.window.top');
      return w && !w.classList.contains('busy');
    });
    if (await finished()) return;
    await press(page, which);
    try {
      await page.waitForSelector('body[data-finished="true"]', { timeout: 10000 });
      return;
    } catch (e) {
      if (await finished()) return;
      if (attempt === 3) throw e;
    }
  }
}

// Waits until the preview shows the edit as it stands (the newest action
// played, the outline as the page asks for it), then reads pixels of it, in
// the same turn of the page as the check: a newer preview cannot come in
// between.
async function previewPixels(page, points, outline = 0) {
  const shot = await page.waitForFunction(([pts, o]) => {
    const img = document.getElementById('preview');
    const current = img.complete && img.naturalWidth > 0 && img.dataset.generation !== undefined &&
      img.dataset.generation === document.body.dataset.generation && img.dataset.outline === String(o) &&
      !document.querySelector('.window.top.busy');
    if (!current) return false;
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    return { size: [c.width, c.height], pixels: pts.map(([x, y]) => Array.from(g.getImageData(x, y, 1, 1).data)) };
  }, [points, outline]);
  return shot.jsonValue();
}

const MAIN = 'Ovra Head-Up-Display (v2.5)';
const RED = [255, 0, 0, 255];
const WHITE = [255, 255, 255, 255];
const handle = (name) => `#handles .handle[data-name="${name}"]`;

// Drags a handle of the preview by (dx, dy) CSS pixels, in a few steps.
async function dragHandle(page, name, dx, dy) {
  await page.locator(handle(name)).waitFor();
  const box = await page.locator(handle(name)).boundingBox();
  const x = box.x + box.width / 2, y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y + dy / 2, { steps: 3 });
  await page.mouse.move(x + dx, y + dy, { steps: 3 });
  await page.mouse.up();
}

// Waits until the top panel's number fields hold these values as the module
// played them: [[label, occurrence, value], ...].
async function fieldsAre(page, values) {
  await page.waitForFunction((vals) => !document.querySelector('.window.top.busy') && vals.every(([label, n, v]) => {
    const e = document.querySelector(`.window.top .control[data-label="${label}"][data-occurrence="${n}"] input`);
    return e && e.dataset.server === String(v);
  }), values);
}

// The settings line's values of a saved scene.
function savedValues(file) {
  return JSON.parse(fs.readFileSync(file, 'utf8')).filters[0].settings.split(/\s+/).filter(Boolean).map(Number);
}

// Pages wait up to 90 s for what they expect (Playwright's own default is
// 30 s): under the sanitizer build on a busy machine the editor's answers
// and previews take several times as long as usual.
async function launch() {
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true });
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (...options) => {
    const page = await newPage(...options);
    page.setDefaultTimeout(90000);
    return page;
  };
  return browser;
}

// Runs `body` with `hud edit --web` started on a scene of its own (the test
// scene with `changes`) and a browser page open at its address; stops both
// at the end, also on failure.
async function editing(body, { changes = {}, viewport } = {}) {
  const { dir, file } = sceneFile(changes);
  const before = fs.readFileSync(file);
  const editor = startEditor(file);
  const browser = await launch();
  try {
    const url = await withTimeout(editor.url, 30000, 'the address');
    const page = await browser.newPage(viewport ? { viewport } : {});
    await page.goto(url);
    await body({ page, url, dir, file, before, editor, browser });
  } catch (e) {
    e.message += '\nhud edit said:\n' + editor.output();
    throw e;
  } finally {
    await browser.close();
    editor.child.kill();
  }
}

// Box 1 in red at (40, 40), 60 wide and 30 high, on the Boxes panel on top.
async function redBox(page) {
  await setColour(page, 'Boxes RGB :', [255, 0, 0]);
  await switchOn(page, 'Box 1');
  await setNumber(page, 'X :', 40);
  await setNumber(page, 'Y :', 40);
  await setNumber(page, 'H :', 30);
  await setNumber(page, 'W :', 60);
}

// ------------------------------------------------------------ tests

test('edits a box and a meter, the preview follows, OK writes the scene', async () => {
  await editing(async ({ page, url, dir, file, editor, browser }) => {
    const port = new URL(url).port;
    assert.equal(new URL(page.url()).search, '', 'the token leaves the address bar');
    assert.equal(await topTitle(page), MAIN);

    // The gate, from outside the browser: the page is the same for anyone,
    // the edit is not; a foreign Host gets nothing. No cookie is kept: the
    // secret lives in the tab's session storage.
    assert.equal((await request(`http://127.0.0.1:${port}/`)).status, 200);
    assert.equal((await request(`http://127.0.0.1:${port}/api/state`)).status, 403);
    assert.equal((await request(url, { Host: `evil.example:${port}` })).status, 403);
    assert.deepEqual(await page.context().cookies(), []);

    // A second browser session is refused, clearly.
    const other = await browser.newContext();
    const second = await other.newPage();
    const refused = await second.goto(url);
    assert.equal(refused.status(), 409);
    assert.match(await second.textContent('body'), /already open in another browser/);
    await other.close();

    // Controls stand where the module put them, with their values.
    const layout = await page.$$eval(`${top} .control`, (cs) => cs.map((c) => ({
      label: c.dataset.label, left: c.style.left, top: c.style.top })));
    assert.ok(layout.length >= 12, 'the main panel shows its controls');
    assert.equal(new Set(layout.map((c) => c.top)).size > 1, true);

    // The first preview: the background, nothing drawn yet.
    let shot = await previewPixels(page, [[70, 40], [40, 201]]);
    assert.deepEqual(shot.size, [320, 240]);
    assert.deepEqual(shot.pixels, [BACKGROUND, BACKGROUND]);

    // The main panel: values that go into the settings on its OK.
    await setNumber(page, 'Horizon Height :', 45);
    await switchOn(page, 'HUD to Alpha');

    // A box, in the Boxes panel opened from the Static Items menu.
    await pick(page, 'Static Items :', 1);
    assert.equal(await topTitle(page), 'H.U.D Boxes');
    assert.equal(await page.locator('.window').count(), 2, 'the item panel opens over the main panel');
    assert.equal(await page.getAttribute('.window.under', 'inert'), '', 'the main panel is out of reach meanwhile');
    await redBox(page);
    await press(page, 'ok');
    assert.equal(await topTitle(page), MAIN);
    shot = await previewPixels(page, [[70, 40], [40, 55], [70, 55]]);
    assert.deepEqual(shot.pixels, [RED, RED, BACKGROUND]);

    // A meter on the Gauge's X scale (0.5): half of its 100 pixels.
    await pick(page, 'Animated Items :', 1);
    assert.equal(await topTitle(page), 'H.U.D Meters');
    await switchOn(page, 'Meter 1');
    await setNumber(page, 'X :', 20);
    await setNumber(page, 'Y :', 200);
    await setNumber(page, 'M :', 100);
    await setNumber(page, 'T :', 4);
    await setColour(page, 'RGB :', [0, 255, 0]);
    await page.selectOption(`${ctl('Meter Control :')} select`, { label: 'Gauge' });
    await page.waitForFunction(() => !document.querySelector('.window.top.busy'));
    await setNumber(page, 'Divide by :', 1.0);
    await press(page, 'ok');
    assert.equal(await topTitle(page), MAIN);
    shot = await previewPixels(page, [[40, 201], [69, 203], [90, 201], [70, 40]]);
    assert.deepEqual(shot.pixels, [[0, 255, 0, 255], [0, 255, 0, 255], BACKGROUND, RED]);

    // The slider shows another frame of the range.
    await page.fill('#frame', '9');
    await page.waitForSelector('#preview[data-frame="9"]');

    await finishWith(page, 'ok');
    assert.match(await page.textContent('#outcome'), /wrote/);
    assert.equal(await withTimeout(editor.exited, 20000, 'hud edit to exit'), 0, editor.output());

    const values = savedValues(file);
    assert.equal(values[5], 45, 'hz_height');
    assert.equal(values[8], 1, 'box_on[0]');
    assert.deepEqual([values[14], values[19], values[24], values[29]], [40, 40, 30, 60], 'box[0]');
    assert.equal(values.at(-2), 1, 'toalpha');
    assert.match(editor.output(), /hz_height: 30 -> 45/);

    // hud render draws what the preview showed.
    const frames = path.join(dir, 'out', 'frame.%04d.png');
    const render = spawn(HUD, ['render', file, '-o', frames, '--frames', '0-0'], { stdio: 'inherit' });
    assert.equal(await withTimeout(new Promise((r) => render.on('exit', r)), 60000, 'hud render'), 0);
    const png = fs.readFileSync(path.join(dir, 'out', 'frame.0000.png')).toString('base64');
    const rendered = await browser.newPage();
    const pixels = await rendered.evaluate(async ([data, pts]) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + data;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return pts.map(([x, y]) => Array.from(g.getImageData(x, y, 1, 1).data));
    }, [png, [[70, 40], [40, 201], [90, 201]]]);
    assert.deepEqual(pixels, [RED, [0, 255, 0, 255], BACKGROUND]);
  });
});

test('Cancel on the main panel leaves the scene byte for byte', async () => {
  await editing(async ({ page, dir, file, before, editor }) => {
    assert.equal(await topTitle(page), MAIN);
    await setNumber(page, 'Horizon Width :', 99);
    // An item panel's OK writes into the record; the main panel's Cancel
    // still leaves the file alone.
    await pick(page, 'Static Items :', 0);
    assert.equal(await topTitle(page), 'H.U.D Lines');
    await switchOn(page, 'Line 1');
    await press(page, 'ok');
    assert.equal(await topTitle(page), MAIN);
    // A file button: the name typed is a file in the scene's folder.
    await page.fill(`${ctl('Save HUD')} input`, 'mine.hud');
    await page.click(`${ctl('Save HUD')} button.label`);
    await settled(page);
    await page.waitForFunction(() => !document.querySelector('.window.top.busy'));
    const saved = fs.statSync(path.join(dir, 'mine.hud'), { bigint: true });
    assert.equal(saved.size, 4096n);
    // The live preview plays the edit again, the save too, as a cancelled
    // requester: the file is written once.
    await setNumber(page, 'Horizon Width :', 98);
    await previewPixels(page, [[0, 0]]);
    const after = fs.statSync(path.join(dir, 'mine.hud'), { bigint: true });
    assert.equal(after.ino, saved.ino);
    assert.equal(after.mtimeNs, saved.mtimeNs);
    assert.deepEqual(fs.readdirSync(dir).sort(), ['mine.hud', 'scene.json']);
    await finishWith(page, 'cancel');
    assert.equal(await withTimeout(editor.exited, 20000, 'hud edit to exit'), 0, editor.output());
    assert.deepEqual(fs.readFileSync(file), before);
    assert.match(editor.output(), /not changed|left as it was/);
  });
});

test('a reload carries on with the edit; closing the tab cancels it and the command exits', async () => {
  await editing(async ({ page, file, before, editor }) => {
    await pick(page, 'Static Items :', 1);
    assert.equal(await topTitle(page), 'H.U.D Boxes');
    await switchOn(page, 'Box 2');
    await page.reload();
    assert.equal(await topTitle(page), 'H.U.D Boxes');
    assert.equal(await page.getAttribute(`${ctl('Box 2')} button.switch`, 'aria-checked'), 'true');
    await new Promise((r) => setTimeout(r, 4000));  // longer than the grace after the old page left
    assert.equal(editor.child.exitCode, null, 'the editor is still running');
    await page.close();
    assert.equal(await withTimeout(editor.exited, 30000, () => 'hud edit to exit:\n' + editor.output()), 0,
      editor.output());
    assert.deepEqual(fs.readFileSync(file), before);
    assert.match(editor.output(), /closed/);
  });
});

test('the preview shows the values as they are typed, before any OK, and the outline on request', async () => {
  await editing(async ({ page, file, before, editor }) => {
    assert.equal(await topTitle(page), MAIN);
    // A value of the main panel (3x3 pixels) and a box on the Boxes panel,
    // neither panel closed.
    await pick(page, 'Pixel Expand :', 1);
    await pick(page, 'Static Items :', 1);
    assert.equal(await topTitle(page), 'H.U.D Boxes');
    await redBox(page);
    let shot = await previewPixels(page, [[60, 39], [60, 41], [60, 42]]);
    assert.deepEqual(shot.pixels, [RED, RED, BACKGROUND], 'the top edge, three pixels thick');

    // The outline: 2 pixels around the HUD, black at 60 % over the footage.
    await page.check('#outline');
    const dark = BACKGROUND.slice(0, 3).map((c) => Math.floor((c * 255 * 102 + 32512) / 65025)).concat([255]);
    shot = await previewPixels(page, [[60, 37], [60, 36], [60, 39]], 2);
    assert.deepEqual(shot.pixels, [dark, BACKGROUND, RED]);
    await page.uncheck('#outline');

    // Cancel on the item panel takes its values out of the preview.
    await press(page, 'cancel');
    assert.equal(await topTitle(page), MAIN);
    shot = await previewPixels(page, [[60, 40]]);
    assert.deepEqual(shot.pixels, [BACKGROUND]);

    await finishWith(page, 'cancel');
    assert.equal(await withTimeout(editor.exited, 20000, 'hud edit to exit'), 0, editor.output());
    assert.deepEqual(fs.readFileSync(file), before);
  });
});

test('drag to place: a box and a line end follow the handles and the arrow keys into the fields, the preview and the scene', async () => {
  await editing(async ({ page, file, editor }) => {
    assert.equal(await topTitle(page), MAIN);
    assert.equal(await page.locator('#handles .handle').count(), 0, 'the main panel places nothing');

    await pick(page, 'Static Items :', 1);
    assert.equal(await topTitle(page), 'H.U.D Boxes');
    await redBox(page);
    let shot = await previewPixels(page, [[40, 40]]);
    assert.deepEqual(shot.pixels, [RED]);
    assert.equal(await page.locator('#handles .handle').count(), 1, 'a handle for the one box switched on');
    assert.equal(await page.evaluate(() => document.getElementById('preview').clientWidth), 320, 'a pixel a CSS pixel');

    // At the Low base size (320 x 240) a unit is a pixel of this frame.
    await dragHandle(page, 'Box 1', 50, 30);
    await fieldsAre(page, [['X :', 1, 90], ['Y :', 1, 70]]);
    shot = await previewPixels(page, [[90, 70], [150, 100], [40, 40]]);
    assert.deepEqual(shot.pixels, [RED, RED, BACKGROUND]);
    await page.focus(handle('Box 1'));
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowUp');
    await fieldsAre(page, [['X :', 1, 92], ['Y :', 1, 69]]);
    await press(page, 'ok');
    assert.equal(await topTitle(page), MAIN);

    // The base size in force converts: Medium (640 x 480) on this frame is
    // two units a pixel.
    await pick(page, 'Base Size :', 2);
    await pick(page, 'Static Items :', 0);
    assert.equal(await topTitle(page), 'H.U.D Lines');
    await switchOn(page, 'Line 1');
    await setNumber(page, 'SX :', 20);
    await setNumber(page, 'SY :', 400);
    await setNumber(page, 'EX :', 200);
    await setNumber(page, 'EY :', 400);
    shot = await previewPixels(page, [[10, 200], [100, 200]]);
    assert.deepEqual(shot.pixels, [WHITE, WHITE]);
    assert.equal(await page.locator('#handles .handle').count(), 2, "the line's two ends");
    await dragHandle(page, 'Line 1 end', 50, 20);
    await fieldsAre(page, [['SX :', 1, 20], ['SY :', 1, 400], ['EX :', 1, 300], ['EY :', 1, 440]]);
    shot = await previewPixels(page, [[150, 220], [10, 200], [100, 200]]);
    assert.deepEqual(shot.pixels, [WHITE, WHITE, BACKGROUND]);
    // Past the frame's edge the end stops at the frame's last unit.
    await dragHandle(page, 'Line 1 end', 200, 60);
    await fieldsAre(page, [['EX :', 1, 639], ['EY :', 1, 479]]);
    shot = await previewPixels(page, [[319, 239]]);
    assert.deepEqual(shot.pixels, [WHITE]);
    if (process.env.HUD_SCREENSHOT_DIR) {
      // The page as docs/web-editor.md shows it.
      await page.check('#outline');
      await previewPixels(page, [[0, 0]], 2);
      const main = await page.locator('main').boundingBox();
      await page.screenshot({ path: path.join(process.env.HUD_SCREENSHOT_DIR, 'web-editor.png'),
        clip: { x: 0, y: 0, width: main.x + main.width, height: main.y + main.height } });
    }
    await press(page, 'ok');
    assert.equal(await topTitle(page), MAIN);

    await finishWith(page, 'ok');
    assert.equal(await withTimeout(editor.exited, 20000, 'hud edit to exit'), 0, editor.output());
    const values = savedValues(file);
    assert.deepEqual([values[14], values[19], values[24], values[29]], [92, 69, 30, 60], 'box[0]');
    assert.deepEqual([values[13], values[18], values[23], values[28]], [20, 400, 639, 479], 'line[0]');
    assert.equal(values.at(-1), 2, 'basesize');
  }, { viewport: { width: 1180, height: 640 } });
});

test('a preview that hangs fails for that value and the edit goes on', async () => {
  // Frame 2000000000 first processes every frame before it at 1x1: far
  // longer than a preview may take.
  await editing(async ({ page, file, editor }) => {
    assert.equal(await topTitle(page), MAIN);
    await previewPixels(page, [[0, 0]]);
    await page.fill('#frame', '2000000000');
    await page.waitForSelector('#preview-error:not([hidden])');
    assert.match(await page.textContent('#preview-error'),
      /the preview of frame 2000000000 failed for this value: the preview took longer than 15 s and was stopped/);
    await page.fill('#frame', '0');
    await page.waitForSelector('#preview-error', { state: 'hidden' });
    await pick(page, 'Static Items :', 1);
    assert.equal(await topTitle(page), 'H.U.D Boxes');
    await switchOn(page, 'Box 1');
    await setNumber(page, 'W :', 60);
    const shot = await previewPixels(page, [[30, 0]]);
    assert.deepEqual(shot.pixels, [WHITE]);
    await press(page, 'ok');
    await finishWith(page, 'ok');
    assert.equal(await withTimeout(editor.exited, 20000, 'hud edit to exit'), 0, editor.output());
    assert.equal(savedValues(file)[8], 1, 'box_on[0]');
  }, { changes: { frames: [0, 2000000000] } });
});
