// The lookdev page: controls built from the server's schema, two panels
// redrawn as they move (a quick low-resolution image first, then a refined
// one), the camera orbited by dragging, the look undone, reset, saved, loaded
// and exported.
'use strict';

// ---- camera -----------------------------------------------------------------

// One change of the camera; the moves of one gesture (a drag, a turn of the
// wheel, a run of keys) are one change to undo.
function orbit(dAzimuth, dElevation, zoom, gesture) {
  remember(gesture);
  const c = page.camera, limits = page.scene.camera;
  c.azimuth = ((c.azimuth + dAzimuth + 540) % 360) - 180;
  c.elevation = Math.max(-89, Math.min(89, c.elevation + dElevation));
  if (zoom !== 1) {
    c.distance = Math.max(limits.minDistance, Math.min(limits.maxDistance, (c.distance || limits.distance) * zoom));
  }
  changed();
}

let gestureCount = 0;
let gestureTimer = 0;

// A gesture of wheel turns or key presses lasts while they follow each other closely.
function brief(kind) {
  clearTimeout(gestureTimer);
  gestureTimer = setTimeout(() => { if (history.gesture === kind) history.gesture = null; }, 500);
  return kind;
}

function attachOrbit(canvas) {
  let last = null, gesture = null;
  canvas.addEventListener('pointerdown', (e) => {
    last = { x: e.clientX, y: e.clientY };
    gesture = 'drag-' + (++gestureCount);
    canvas.setPointerCapture(e.pointerId);
    canvas.classList.add('dragging');
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!last) return;
    const dx = e.clientX - last.x, dy = e.clientY - last.y;
    last = { x: e.clientX, y: e.clientY };
    if (dx || dy) orbit(-0.5 * dx, 0.4 * dy, 1, gesture);
  });
  const end = () => { last = null; canvas.classList.remove('dragging'); };
  canvas.addEventListener('pointerup', end);
  canvas.addEventListener('pointercancel', end);
  canvas.addEventListener('dblclick', resetView);
  canvas.addEventListener('wheel', (e) => { e.preventDefault(); orbit(0, 0, e.deltaY > 0 ? 1.08 : 1 / 1.08, brief('wheel')); },
                          { passive: false });
  canvas.addEventListener('keydown', (e) => {
    const moves = { ArrowLeft: [5, 0, 1], ArrowRight: [-5, 0, 1], ArrowUp: [0, -5, 1], ArrowDown: [0, 5, 1],
                    '+': [0, 0, 1 / 1.1], '=': [0, 0, 1 / 1.1], '-': [0, 0, 1.1] };
    if (moves[e.key]) orbit(...moves[e.key], brief('keys'));
    else if (e.key === 'Home') resetView();
    else return;
    e.preventDefault();
  });
}

// ---- command line and saving ------------------------------------------------

// Saving, exporting and the command line queue behind the panels' renders
// rather than cancel them.
const SAVE_CLIENT = CLIENT_ID + '-save';

let commandAsked = 0;     // bumps with every question for the command line
let commandTimer = 0;

// The server's `coolwarm render` command line for the refined picture; the
// field says which change it is for.
async function updateCommand() {
  const mine = ++commandAsked, forGeneration = generation;
  try {
    const res = await post('/api/command', requestBody('refined'), SAVE_CLIENT);
    const answer = await res.json();
    const text = answer.commandLine;
    if (mine !== commandAsked) return null;
    $('command').value = text;
    $('command-note').textContent = answer.fileNote || '';
    $('command-note').hidden = !answer.fileNote;
    $('command').dataset.generation = String(forGeneration);
    return text;
  } catch (e) {
    if (mine === commandAsked) showStatus('Command line: ' + e.message, true);
    return null;
  }
}

// While the command line is shown it follows the changes, once they pause.
function commandChanged() {
  if ($('command-box').hidden) return;
  clearTimeout(commandTimer);
  commandTimer = setTimeout(updateCommand, 150);
}

async function copyCommand() {
  $('command-box').hidden = false;
  clearTimeout(commandTimer);
  const text = await updateCommand();
  if (text === null) return;
  try {
    await navigator.clipboard.writeText(text);
    showStatus('Command line copied.');
  } catch (e) {
    $('command').select();
    showStatus('Select the command below and copy it.');
  }
}

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

async function saveImage(format) {
  showStatus('Rendering the ' + format.toUpperCase() + '…');
  try {
    const res = await post('/api/render', requestBody('refined', format), SAVE_CLIENT);
    const name = 'coolwarm-' + page.scene.label.replace(/\W+/g, '-').toLowerCase() + '.' + format;
    download(await res.blob(), name);
    showStatus('Saved ' + name + '.');
  } catch (e) {
    showStatus(e.status === 409 ? 'The server is busy; try the save again.' : e.message, true);
  }
}

function lookName() {
  const name = $('look-name').value.trim();
  return /^[A-Za-z_][A-Za-z0-9_]*$/.test(name) ? name : 'coolwarmLook';
}

// The look as a look file, as `render --look` reads it.
function lookJson() {
  return JSON.stringify(lookFile(), null, 2) + '\n';
}

function saveLook() {
  download(new Blob([lookJson()], { type: 'application/json' }), lookName() + '.json');
  showStatus('Saved ' + lookName() + '.json.');
}

// A look file's text over the deliverables' defaults, as `render --look`
// takes it; a file the page cannot take changes nothing.
function loadLookText(text, fileName) {
  let look;
  try {
    look = stateOfLook(JSON.parse(text));
  } catch (e) {
    showStatus('Cannot load the look \'' + fileName + '\': ' + e.message, true);
    return false;
  }
  remember();
  page.look = look;
  showAll();
  const stem = fileName.replace(/\.json$/i, '');
  if (/^[A-Za-z_][A-Za-z0-9_]*$/.test(stem)) $('look-name').value = stem;
  changed();
  showStatus('Loaded the look \'' + fileName + '\'.');
  return true;
}

async function loadLookFile() {
  const input = $('look-file');
  const file = input.files[0];
  input.value = '';
  if (!file) return;
  if (file.size > page.schema.limits.maxRequestBytes) {
    showStatus('Cannot load the look \'' + file.name + '\': larger than any look', true);
    return;
  }
  loadLookText(await file.text(), file.name);
}

const EXPORT_SUFFIX = { mel: '_make.mel', 'mel-preset': '.mel', mi: '.mi', json: '.json' };

// Export takes the whole look over the built-in one: the look file's values.
// The Name field names what the export makes; with `update`, the existing
// node the MEL script updates instead.
async function exportLook(format, update) {
  showStatus('Exporting ' + format + '…');
  try {
    const request = { format, settings: lookFile() };
    request[update ? 'update' : 'name'] = lookName();
    const res = await post('/api/export', request, SAVE_CLIENT);
    const disposition = res.headers.get('Content-Disposition') || '';
    const m = /filename="?([^";]+)"?/.exec(disposition);
    const name = m ? m[1] : lookName() + (update ? '_update.mel' : EXPORT_SUFFIX[format]);
    download(await res.blob(), name);
    showStatus('Exported ' + name + '.');
  } catch (e) {
    showStatus('Export ' + format + ': ' + e.message, true);
  }
}

// The module's attribute presets, offered as looks: choosing one applies it
// as a loaded look file would (Undo takes it back).
async function attachPresets() {
  const menu = $('preset');
  const res = await fetch('/api/presets');
  if (!res.ok) throw new Error('the presets: ' + res.status);
  const presets = (await res.json()).presets;
  for (const p of presets) menu.add(new Option(p.name, p.name));
  menu.addEventListener('change', () => {
    const preset = presets.find((p) => p.name === menu.value);
    menu.value = '';
    if (preset) loadLookText(JSON.stringify(preset.look), preset.name + '.json');
  });
}

// ---- start ------------------------------------------------------------------

function onKey(e) {
  if (e.altKey || e.target === $('look-name')) return;
  const key = e.key.toLowerCase();
  if (e.ctrlKey || e.metaKey) {
    if (key === 'z' && !e.shiftKey) undo();
    else if ((key === 'z' && e.shiftKey) || key === 'y') redo();
    else if (key === 's') saveLook();
    else return;
  } else {
    // Plain keys only where they type nothing.
    if (e.target.closest && e.target.closest('input, select, textarea')) return;
    if (key === 'f') resetView();
    else if (key === 'k') keepPicture();
    else if (key === 'a') toggleKept();
    else if (e.key === '?') $('shortcuts').open ? $('shortcuts').close() : $('shortcuts').showModal();
    else return;
  }
  e.preventDefault();
}

// The header's menus: each choice is one change to undo.
function attachMenus() {
  $('scene').addEventListener('change', () => chooseScene($('scene').value));
  $('up').addEventListener('change', () => {
    remember();
    page.up = $('up').value;
    page.camera = sceneCamera();  // the model stands differently: framed again
    changed();
  });
  $('size').addEventListener('change', () => {
    remember();
    [page.width, page.height] = $('size').value.split('x').map(Number);
    changed();
  });
  attachViewFields();
}

// Exposure, view, what the pictures show and field of view: each change one
// step to undo; a number outside its field's range is not sent.
function attachViewFields() {
  const numberIn = (input) => {
    const v = input.value === '' ? undefined : Number(input.value);
    return v === undefined || (v >= Number(input.min) && v <= Number(input.max)) ? v : null;
  };
  $('exposure').addEventListener('change', () => {
    const v = numberIn($('exposure'));
    if (v === null) return;
    remember();
    page.exposure = v || 0;
    changed();
  });
  $('view').addEventListener('change', () => {
    remember();
    page.view = $('view').value;
    changed();
  });
  $('show').addEventListener('change', () => {
    remember();
    page.show = $('show').value;
    changed();
  });
  $('fov').addEventListener('change', () => {
    const v = numberIn($('fov'));
    if (v === null) return;
    remember();
    page.fov = v;
    changed();
  });
}

// The page opens on the first scene as it stands, with its look.
async function start() {
  // The server may still be reading big models; the schema waits for them.
  showStatus('Loading the scenes…');
  const res = await fetch('/api/schema');
  if (!res.ok) throw new Error((await res.json().catch(() => ({}))).error || String(res.status));
  showStatus('');
  page.schema = await res.json();
  for (const c of page.schema.controls) page.controls[c.name] = c;
  for (const s of page.schema.scenes) $('scene').add(new Option(s.label, s.id));
  enterScene(page.schema.scenes[0]);
  page.look = copyOf(page.sceneLook);
  page.camera = sceneCamera();
  page.lights = sceneLights(page.scene);
  page.background = copyOf(page.scene.background);
  [page.width, page.height] = $('size').value.split('x').map(Number);
  buildControls();
  showAll();
  showHistory();
  attachMenus();
  $('reset-all').addEventListener('click', () => {
    remember();
    page.look = copyOf(page.sceneLook);
    showAll();
    changed();
  });
  $('undo').addEventListener('click', undo);
  $('redo').addEventListener('click', redo);
  document.addEventListener('keydown', onKey);
  $('save-look').addEventListener('click', saveLook);
  $('load-look').addEventListener('click', () => $('look-file').click());
  $('look-file').addEventListener('change', loadLookFile);
  document.querySelectorAll('[data-export]').forEach((b) => b.addEventListener('click', () => exportLook(b.dataset.export, 'update' in b.dataset)));
  attachPresets().catch((e) => showStatus('Cannot load the presets: ' + e.message, true));
  $('copy-command').addEventListener('click', copyCommand);
  $('save-png').addEventListener('click', () => saveImage('png'));
  $('save-exr').addEventListener('click', () => saveImage('exr'));
  $('turntable').addEventListener('click', toggleTurntable);
  document.querySelectorAll('.panel canvas').forEach(attachOrbit);
  attachUpload();
  attachCompare();
  watchPanelSize();
  changed();
}

start().catch((e) => showStatus('Cannot load the schema: ' + e.message, true));
