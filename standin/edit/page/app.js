// The HUD editor's script: draws the module's panels, sends the user's actions, shows the preview.
'use strict';
// The page plays the user's part of the HUD module's panels. The editor sends
// the panels open, bottom to top, with every control where the module put it;
// each change here is one action, played by the module before the answer
// comes back with the panels as they then are.
const S = {
  version: 0, rendered: -1, state: null, busy: false, stopped: false, noteCount: 0,
  frame: 0, generation: -1, playing: false, loading: false, wanted: false, previewUrl: null, selected: null,
};
const $ = (id) => document.getElementById(id);
// This page's id, sent with its requests and its leaving beacon: the editor
// tells a reload (another page) from this page's last requests.
const PAGE = Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) => b.toString(16).padStart(2, '0')).join('');
// The session's secret: every request of the editor's API brings it in a
// header, which no other site's page can read or set. It lives in this
// tab's session storage (a reload carries on with it), never in a cookie.
const SECRET_KEY = 'hud-session';
let SECRET = '';
const fromPage = (options) => Object.assign({ cache: 'no-store' }, options || {},
  { headers: Object.assign({ 'X-Hud-Page': PAGE, 'X-Hud-Session': SECRET }, (options && options.headers) || {}) });

function el(tag, props, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props || {})) {
    if (k === 'style') Object.assign(e.style, v);
    else if (k === 'dataset') Object.assign(e.dataset, v);
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (v !== undefined && v !== null && v !== false) e.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}

function showNote(text) {
  const n = el('div', { role: 'alert' }, text);
  $('notes').append(n);
  setTimeout(() => n.remove(), 8000);
}

function setStatus(text, busy) {
  $('status').textContent = text;
  $('status').classList.toggle('busy', !!busy);
}

// ------------------------------------------------------------------ actions

// Actions go one at a time, in the order the user made them: each waits for
// the answer to the one before.
let queue = Promise.resolve();
function send(panel, action) {
  queue = queue.then(() => sendNow(panel, action));
  return queue;
}

async function sendNow(panel, action) {
  if (S.stopped) return;
  S.busy = true;
  document.querySelectorAll('.window.top').forEach((w) => w.classList.add('busy'));
  setStatus('Working', true);
  try {
    const r = await fetch('/api/action', fromPage({
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(Object.assign({ serial: panel.serial }, action)),
    }));
    const answer = await r.json();
    if (answer.verdict !== 'accepted') showNote(answer.message);
    S.busy = false;
    apply(answer.state, true);
    // A poll may have brought a newer state while this action was out.
    if (!S.stopped && S.rendered !== S.version) renderPanels(S.state);
  } catch (e) {
    S.busy = false;
    stopped('The editor has stopped answering.');
  }
}

const setValue = (panel, c, value) => send(panel, { kind: 'set', control: c.index, value });

// ------------------------------------------------------------------ controls

function key(panel, c, part) { return panel.serial + ':' + c.index + ':' + part; }

function intInput(panel, c, value, part, onCommit, extra) {
  const input = el('input', Object.assign({
    type: 'number', step: '1', value: String(value), required: true,
    'aria-label': (c.label.trim() || c.kind) + (part ? ' ' + part : ''),
    dataset: { key: key(panel, c, part), server: String(value) },
  }, extra || {}));
  input.addEventListener('change', () => {
    const v = Number(input.value);
    if (input.value.trim() === '' || !Number.isInteger(v) || v < -2147483648 || v > 2147483647) {
      showNote('"' + c.label + '" takes a whole number');
      input.value = String(value);
      return;
    }
    onCommit(v);
  });
  input.addEventListener('keydown', (e) => { if (e.key === 'Enter') input.dispatchEvent(new Event('change')); });
  return input;
}

function field(panel, c) {
  const v = c.value;
  switch (c.kind) {
    case 'num':
      return [intInput(panel, c, v, '', (n) => setValue(panel, c, n))];
    case 'float': {
      const input = el('input', { type: 'number', step: 'any', value: String(v), required: true,
        'aria-label': c.label.trim(), dataset: { key: key(panel, c, ''), server: String(v) } });
      input.addEventListener('change', () => {
        const n = Number(input.value);
        if (input.value.trim() === '' || !Number.isFinite(n)) {
          showNote('"' + c.label + '" takes a number');
          input.value = String(v);
          return;
        }
        setValue(panel, c, n);
      });
      input.addEventListener('keydown', (e) => { if (e.key === 'Enter') input.dispatchEvent(new Event('change')); });
      return [input];
    }
    case 'rgb': {
      const parts = ['red', 'green', 'blue'].map((name, i) =>
        intInput(panel, c, v[i], name, (n) => { const rgb = v.slice(); rgb[i] = n; setValue(panel, c, rgb); }));
      const hex = '#' + v.map((x) => Math.max(0, Math.min(255, x)).toString(16).padStart(2, '0')).join('');
      const picker = el('input', { type: 'color', value: hex, title: 'Pick a colour',
        'aria-label': c.label.trim() + ' colour', dataset: { key: key(panel, c, 'picker') } });
      picker.addEventListener('change', () => {
        const h = picker.value;
        setValue(panel, c, [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16)));
      });
      return [...parts, picker];
    }
    case 'bool':
      return [el('button', { type: 'button', class: 'switch', role: 'switch', 'aria-checked': v ? 'true' : 'false',
        dataset: { key: key(panel, c, '') }, onclick: () => setValue(panel, c, v ? 0 : 1) }, c.label)];
    case 'choice': {
      const group = el('span', { class: 'choice field-inner', role: 'group', 'aria-label': c.label.trim() });
      c.entries.forEach((entry, i) => group.append(el('button', {
        type: 'button', 'aria-pressed': i === v ? 'true' : 'false', style: { width: ((entry.length + 1) * 8) + 'px' },
        dataset: { key: key(panel, c, 'entry' + i) }, onclick: () => setValue(panel, c, i) }, entry)));
      return [group];
    }
    case 'popup': {
      const select = el('select', { 'aria-label': c.label.trim(), dataset: { key: key(panel, c, '') } },
        ...c.entries.map((entry, i) => el('option', { value: String(i), selected: i === v }, entry)));
      select.addEventListener('change', () => setValue(panel, c, Number(select.value)));
      return [select];
    }
    case 'items': {
      const options = [el('option', { value: '0', selected: v === 0 }, '(none)')];
      let listed = v === 0;
      for (const item of c.items) {
        listed = listed || item.id === v;
        options.push(el('option', { value: String(item.id), selected: item.id === v }, item.name));
      }
      if (!listed) options.push(el('option', { value: String(v), selected: true }, '#' + v + ' (not in the scene)'));
      const select = el('select', { 'aria-label': c.label.trim(), dataset: { key: key(panel, c, '') } }, ...options);
      select.addEventListener('change', () => setValue(panel, c, Number(select.value)));
      return [select];
    }
    case 'file': {
      const name = el('input', { type: 'text', value: v, placeholder: 'file name', spellcheck: 'false',
        'aria-label': c.label.trim() + ' file name', dataset: { key: key(panel, c, 'name'), server: v },
        title: 'A relative name is taken in ' + (S.state.file_folder || 'the working folder') +
          '. An empty name cancels, as a cancelled file requester does.' });
      const press = () => send(panel, { kind: 'file', control: c.index, value: name.value });
      name.addEventListener('keydown', (e) => { if (e.key === 'Enter') press(); });
      return [name, el('button', { type: 'button', class: 'filebutton', dataset: { key: key(panel, c, 'press') },
        onclick: press }, '…')];
    }
  }
  return [el('span', {}, '?')];
}

function control(panel, c) {
  const box = el('div', {
    class: 'control kind-' + c.kind,
    style: { left: c.x + 'px', top: c.y + 'px', width: c.w + 'px', height: c.h + 'px' },
    dataset: { index: String(c.index), label: c.label, occurrence: String(c.occurrence), kind: c.kind },
  });
  if (c.kind === 'file') {
    // The label is the button that opens the requester; the field holds the name.
    const [name, browse] = field(panel, c);
    const button = el('button', { type: 'button', class: 'filebutton label', style: { width: c.label_width + 'px' },
      dataset: { key: key(panel, c, 'label') }, onclick: () => browse.click() }, c.label);
    box.append(button, el('span', { class: 'field' }, name, browse));
    return box;
  }
  if (c.label_width > 0) box.append(el('span', { class: 'label', style: { width: c.label_width + 'px' } }, c.label));
  box.append(el('span', { class: 'field' }, ...field(panel, c)));
  return box;
}

function windowFor(panel, i, top) {
  const w = el('div', {
    class: 'window' + (top ? ' top' : ' under'), role: 'dialog', 'aria-modal': top ? 'true' : 'false',
    'aria-label': panel.title, inert: !top,
    style: { left: (i * 28) + 'px', top: (i * 28) + 'px', zIndex: String(10 + 2 * i) },
    dataset: { serial: String(panel.serial), depth: String(panel.depth), title: panel.title },
  });
  w.append(el('div', { class: 'titlebar' }, panel.title));
  const body = el('div', { class: 'body', style: { width: panel.width + 'px', height: panel.height + 'px' } });
  for (const c of panel.controls) body.append(control(panel, c));
  w.append(body);
  w.append(el('div', { class: 'buttons' },
    el('button', { type: 'button', class: 'ok', onclick: () => send(panel, { kind: 'ok' }) }, 'OK'),
    el('button', { type: 'button', class: 'cancel', onclick: () => send(panel, { kind: 'cancel' }) }, 'Cancel')));
  return w;
}

function renderPanels(state) {
  // Keep the focus, and what is being typed, across the redraw.
  const active = document.activeElement;
  const kept = active && active.dataset && active.dataset.key
    ? { key: active.dataset.key, value: active.value, server: active.dataset.server,
        start: active.selectionStart, end: active.selectionEnd }
    : null;
  const box = $('panels');
  box.replaceChildren();
  S.rendered = state.version;
  let width = 0, height = 0;
  state.panels.forEach((p, i) => {
    const top = i === state.panels.length - 1;
    if (top && i > 0) box.append(el('div', { class: 'backdrop', style: { zIndex: String(9 + 2 * i) } }));
    box.append(windowFor(p, i, top));
    width = Math.max(width, i * 28 + p.width + 2);
    height = Math.max(height, i * 28 + p.height + 64);
  });
  box.style.width = width + 'px';
  box.style.height = height + 'px';
  renderHandles();
  if (kept) {
    const again = box.querySelector('[data-key="' + CSS.escape(kept.key) + '"]');
    if (again) {
      if (kept.server !== undefined && again.dataset.server === kept.server && kept.value !== undefined &&
          again.value !== kept.value) again.value = kept.value;
      again.focus();
      try { if (kept.start !== null) again.setSelectionRange(kept.start, kept.end); } catch (e) { /* not a text field */ }
    }
  }
}

// ------------------------------------------------------------------ state

function apply(state, fromAction) {
  const first = S.state === null;
  // A long poll may answer after the action that followed it: never go back
  // to an older state.
  if (!first && state.version < S.version) return;
  S.state = state;
  if (first) {
    $('scene').textContent = state.scene;
    const f = $('frame');
    f.min = String(state.frames.first);
    f.max = String(state.frames.last);
    S.frame = state.frames.frame;
    f.value = String(S.frame);
    $('frame-number').textContent = String(S.frame);
    $('outline').checked = state.outline.on;
    $('outline-width').value = String(state.outline.width);
  }
  if (state.note_count > S.noteCount) {
    const fresh = state.notes.slice(Math.max(0, state.notes.length - (state.note_count - S.noteCount)));
    fresh.forEach(showNote);
    S.noteCount = state.note_count;
  }
  if (first || state.version !== S.version || fromAction) {
    S.version = state.version;
    if (!S.busy) renderPanels(state);
  }
  if (state.preview_generation !== S.generation) {
    S.generation = state.preview_generation;
    document.body.dataset.generation = String(S.generation);
    wantPreview();
  }
  if (state.finished || state.abandoned) {
    finish(state);
    return;
  }
  setStatus(state.busy ? 'Working' : (state.panels.length ? 'Editing: ' + state.panels[state.panels.length - 1].title : 'Waiting for the module'), state.busy);
}

function finish(state) {
  if (S.stopped) return;
  S.stopped = true;
  S.playing = false;
  $('panels').replaceChildren();
  $('handles').replaceChildren();
  $('done').hidden = false;
  $('done-title').textContent = state.abandoned ? 'Edit cancelled' : 'Editor closed';
  $('outcome').textContent = state.outcome || (state.notes[state.notes.length - 1] || '');
  document.body.dataset.finished = 'true';
  setStatus('Closed');
  $('play').disabled = true;
  $('frame').disabled = true;
}

function stopped(text) {
  if (S.stopped) return;
  S.stopped = true;
  $('done').hidden = false;
  $('done-title').textContent = 'Editor stopped';
  $('outcome').textContent = text;
  setStatus('Stopped');
}

async function poll() {
  while (!S.stopped) {
    try {
      const r = await fetch('/api/state?since=' + S.version, fromPage());
      if (!r.ok) { stopped('The editor refused this page (' + r.status + '): ' + (await r.text()).replace(/<[^>]*>/g, ' ')); return; }
      apply(await r.json(), false);
    } catch (e) {
      stopped('The editor has stopped answering.');
      return;
    }
  }
}

// ------------------------------------------------------------------ preview

// The preview shows the edit as it stands: every change asks for it again.
// One request is out at a time; changes meanwhile ask for one more, the
// newest, once it is back.
function wantPreview() {
  S.wanted = true;
  if (!S.loading) loadPreview();
}

function outlineWidth() {
  if (!$('outline').checked) return 0;
  const w = Math.round(Number($('outline-width').value));
  return Number.isFinite(w) ? Math.max(1, Math.min(16, w)) : 2;
}

function previewFailed(text) {
  $('preview-error').hidden = false;
  $('preview-error').textContent = text;
  $('preview').dataset.failed = String(S.generation);
}

async function loadPreview() {
  S.wanted = false;
  S.loading = true;
  const frame = S.frame, generation = S.generation;
  const started = performance.now();
  try {
    const r = await fetch('/api/preview?frame=' + frame + '&outline=' + outlineWidth() + '&g=' + generation,
      fromPage());
    if (r.status === 204) {
      S.wanted = true;   // dropped for a newer request: ask again
    } else if (!r.ok) {
      previewFailed(await r.text());
    } else {
      const url = URL.createObjectURL(await r.blob());
      const img = $('preview');
      img.src = url;
      await img.decode();
      if (S.previewUrl) URL.revokeObjectURL(S.previewUrl);
      S.previewUrl = url;
      img.dataset.frame = String(frame);
      img.dataset.generation = r.headers.get('X-Preview-Generation') || String(generation);
      img.dataset.outline = String(outlineWidth());
      // A change while it was out may be in it already: no need to ask again.
      if (Number(img.dataset.generation) >= S.generation && frame === S.frame &&
          img.dataset.outline === String(outlineWidth())) S.wanted = false;
      $('preview-error').hidden = true;
      renderHandles();
    }
  } catch (e) {
    if (!S.stopped) previewFailed('The preview failed: ' + e);
  }
  S.loading = false;
  if (S.stopped) return;
  if (S.playing) {
    const st = S.state.frames;
    const delay = Math.max(0, 1000 / (st.fps || 30) - (performance.now() - started));
    setTimeout(() => {
      if (!S.playing) return;
      S.frame = S.frame >= st.last ? st.first : S.frame + 1;
      $('frame').value = String(S.frame);
      $('frame-number').textContent = String(S.frame);
      loadPreview();
    }, delay);
  } else if (S.wanted) {
    loadPreview();
  }
}

$('frame').addEventListener('input', () => {
  S.frame = Number($('frame').value);
  $('frame-number').textContent = String(S.frame);
  wantPreview();
});
$('play').addEventListener('click', () => {
  S.playing = !S.playing;
  $('play').textContent = S.playing ? 'Pause' : 'Play';
  if (S.playing && !S.loading) loadPreview();
});
$('outline').addEventListener('change', wantPreview);
$('outline-width').addEventListener('change', () => { if ($('outline').checked) wantPreview(); });

// ------------------------------------------------------------------ handles

// While an item panel is open, each element it switches on has a handle on
// the preview at the pixel where the module draws it: unit u of the base
// size lands on pixel trunc(u * width / base width). Dragging a handle, or
// an arrow key on the selected one, types the element's new X and Y into
// the panel, in whole units of the base size, inside the frame.
const drag = { active: null, want: null, sending: false, target: null };

function frameSize() {
  const img = $('preview');
  return img.naturalWidth ? [img.naturalWidth, img.naturalHeight] : S.state.size;
}

function topPanel() {
  const p = S.state && S.state.panels;
  return p && p.length ? p[p.length - 1] : null;
}

// Units to the pixel the module draws them on, and a pixel to units.
function toPixel(u, size, base) { return Math.trunc(u * (size / base)); }
function toUnits(px, size, base) { return Math.max(0, Math.min(base - 1, Math.round(px / (size / base)))); }

function handleAt(panel, h) {
  return [panel.controls[h.x].value, panel.controls[h.y].value];
}

function placeHandle(button, units) {
  const img = $('preview');
  const [w, h] = frameSize(), [bw, bh] = S.state.base;
  const k = img.clientWidth / w || 1;
  button.style.left = ((toPixel(units[0], w, bw) + 0.5) * k) + 'px';
  button.style.top = ((toPixel(units[1], h, bh) + 0.5) * k) + 'px';
  button.dataset.x = String(units[0]);
  button.dataset.y = String(units[1]);
  button.setAttribute('aria-label', button.dataset.name + ': X ' + units[0] + ', Y ' + units[1]);
  button.title = button.getAttribute('aria-label');
}

// The handles stay the same elements from one state to the next (a handle
// being pressed or focused is not replaced under the pointer); each carries
// the panel and the element it stands for as they are now.
function renderHandles() {
  if (drag.active) return;   // the handle being dragged stays as it is
  const box = $('handles');
  const panel = topPanel();
  const wanted = panel && panel.handles && S.state.base && !S.stopped ? panel.handles.filter((h) => h.on) : [];
  const kept = new Map([...box.children].map((b) => [b.dataset.name, b]));
  for (const h of wanted) {
    let button = kept.get(h.name);
    kept.delete(h.name);
    if (!button) {
      button = el('button', { type: 'button', class: 'handle', dataset: { name: h.name } });
      button.addEventListener('pointerdown', (e) => startDrag(e, button, button.panel, button.h));
      button.addEventListener('keydown', (e) => nudge(e, button.panel, button.h));
      button.addEventListener('focus', () => { S.selected = button.dataset.name; });
      box.append(button);
    }
    button.panel = panel;
    button.h = h;
    button.classList.toggle('selected', S.selected === h.name);
    placeHandle(button, handleAt(panel, h));
  }
  for (const gone of kept.values()) gone.remove();
}

// Sends the newest position wanted, one action at a time; a position
// superseded while an earlier one was out is skipped.
async function pumpDrag() {
  if (drag.sending) return;
  drag.sending = true;
  while (drag.want) {
    const { panel, h, units } = drag.want;
    drag.want = null;
    const now = topPanel();
    if (!now || now.serial !== panel.serial) break;
    const [x, y] = handleAt(now, h);
    if (units[0] !== x) await send(now, { kind: 'set', control: h.x, value: units[0] });
    if (units[1] !== y) await send(topPanel() || now, { kind: 'set', control: h.y, value: units[1] });
  }
  drag.sending = false;
  drag.target = null;
  if (!drag.active) renderHandles();
}

// The newest position asked for a handle goes out next; until the panel
// holds it, further nudges start from it.
function moveHandleTo(panel, h, units) {
  drag.want = { panel, h, units };
  drag.target = { name: h.name, units };
  pumpDrag();
}

function startDrag(e, button, panel, h) {
  if (e.button !== 0) return;
  e.preventDefault();
  button.focus();
  button.setPointerCapture(e.pointerId);
  const img = $('preview');
  const [w, hgt] = frameSize(), [bw, bh] = S.state.base;
  const k = img.clientWidth / w || 1;
  const start = handleAt(panel, h);
  const from = { x: e.clientX, y: e.clientY, px: toPixel(start[0], w, bw), py: toPixel(start[1], hgt, bh) };
  drag.active = button;
  let last = start;
  const move = (ev) => {
    const units = [toUnits(from.px + (ev.clientX - from.x) / k, w, bw),
      toUnits(from.py + (ev.clientY - from.y) / k, hgt, bh)];
    if (units[0] === last[0] && units[1] === last[1]) return;
    last = units;
    placeHandle(button, units);
    moveHandleTo(panel, h, units);
  };
  const end = (ev) => {
    move(ev);
    button.removeEventListener('pointermove', move);
    button.removeEventListener('pointerup', end);
    button.removeEventListener('pointercancel', end);
    drag.active = null;
    if (!drag.sending) renderHandles();
  };
  button.addEventListener('pointermove', move);
  button.addEventListener('pointerup', end);
  button.addEventListener('pointercancel', end);
}

function nudge(e, panel, h) {
  const step = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[e.key];
  if (!step) return;
  e.preventDefault();
  const now = topPanel();
  if (!now || now.serial !== panel.serial) return;
  const [bw, bh] = S.state.base;
  const [x, y] = drag.target && drag.target.name === h.name ? drag.target.units : handleAt(now, h);
  moveHandleTo(now, h, [Math.max(0, Math.min(bw - 1, x + step[0])), Math.max(0, Math.min(bh - 1, y + step[1]))]);
}

window.addEventListener('resize', renderHandles);

window.addEventListener('pagehide', () => { if (!S.stopped) navigator.sendBeacon('/api/bye?page=' + PAGE, SECRET); });

// The secret: from the address's token, traded once for it (the token then
// leaves the address bar), or kept from before a reload. Null when the
// editor refused; the page then says why.
async function openSession() {
  let kept = null;
  try { kept = sessionStorage.getItem(SECRET_KEY); } catch (e) { /* no storage: the secret lives in this page */ }
  const token = new URLSearchParams(location.search).get('token');
  if (token === null) {
    if (kept) return kept;
    stopped('Open the address that hud edit printed in the terminal: it carries the access token.');
    return null;
  }
  history.replaceState(null, '', '/');
  const r = await fetch('/api/session', { method: 'POST', cache: 'no-store', headers: { 'X-Hud-Token': token } });
  if (!r.ok) {
    if (kept) return kept;
    stopped('The editor refused this page (' + r.status + '): ' + (await r.text()).replace(/<[^>]*>/g, ' '));
    return null;
  }
  const secret = (await r.json()).session;
  try { sessionStorage.setItem(SECRET_KEY, secret); } catch (e) { /* kept in this page only */ }
  return secret;
}

(async () => {
  try {
    SECRET = await openSession();
    if (SECRET === null) return;
    const r = await fetch('/api/state', fromPage());
    if (!r.ok) { stopped('The editor refused this page (' + r.status + '): ' + (await r.text()).replace(/<[^>]*>/g, ' ')); return; }
    apply(await r.json(), false);
  } catch (e) {
    stopped('The editor is not answering.');
    return;
  }
  poll();
})();
