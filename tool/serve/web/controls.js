// The lookdev page: the controls built from the schema, the scene chooser,
// and the lines that say what makes the panels differ.
'use strict';

// ---- controls ---------------------------------------------------------------

function makeRow(id, text, title) {
  const row = document.createElement('div');
  row.className = 'row';
  const name = document.createElement('span');
  name.className = 'name';
  const label = document.createElement('label');
  label.htmlFor = id;
  label.textContent = text;
  if (title) label.title = title;
  name.append(label);
  row.append(name);
  return row;
}

function resetButton(text, onReset) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'reset';
  b.textContent = '↺';
  b.title = 'Reset ' + text;
  b.setAttribute('aria-label', 'Reset ' + text);
  b.addEventListener('click', onReset);
  return b;
}

// A typed entry: a bad one is marked at the field, with the problem beneath,
// and the value before it stays in use.
function typedField(text, range, onValue) {
  const field = document.createElement('input');
  field.type = 'text';
  field.className = 'value';
  field.inputMode = 'decimal';
  field.spellcheck = false;
  field.setAttribute('aria-label', text + ' value');
  const problem = document.createElement('p');
  problem.className = 'problem';
  problem.id = 'problem-' + Math.random().toString(36).slice(2);
  problem.hidden = true;
  const mark = (why) => {
    field.classList.toggle('bad', !!why);
    field.setAttribute('aria-invalid', why ? 'true' : 'false');
    problem.hidden = !why;
    problem.textContent = why ? why + '; still using ' + field.dataset.good : '';
    if (why) field.setAttribute('aria-describedby', problem.id);
    else field.removeAttribute('aria-describedby');
  };
  field.addEventListener('change', () => {
    const v = parseTyped(range, field.value);
    if (v instanceof Error) return mark(v.message);
    mark('');
    onValue(v);
  });
  // Shows a value that is in use: the one a bad entry falls back to.
  const show = (text) => {
    field.value = text;
    field.dataset.good = text;
    mark('');
  };
  return { field, problem, mark, show };
}

// A slider with its typed value; onChange(value, gesture) as either moves.
function sliderRow(id, text, range, value, onChange, onReset, title) {
  const row = makeRow(id, text, title);
  const slider = document.createElement('input');
  slider.type = 'range';
  slider.id = id;
  slider.min = range.softMin;
  slider.max = range.softMax;
  slider.step = range.step || (range.softMax - range.softMin) / 1000;
  const typed = typedField(text, range, (v) => { slider.value = v; set(v); onChange(v); });
  const set = (v) => {
    slider.value = v;
    typed.show(trimNumber(v));
  };
  set(value);
  slider.addEventListener('input', () => {
    const v = Number(slider.value);
    typed.show(trimNumber(v));
    onChange(v, id);
  });
  slider.addEventListener('change', () => { history.gesture = null; });
  row.append(slider, typed.field, resetButton(text, onReset), typed.problem);
  return { row, set, mark: typed.mark };
}

// A colour: a picker for values from 0 to 1 and typed components, which may
// go above 1 where the attribute allows it.
function colorRow(id, text, range, value, onChange, onReset, title) {
  const row = makeRow(id, text, title);
  row.classList.add('color');
  const picker = document.createElement('input');
  picker.type = 'color';
  picker.id = id;
  const shownText = (v) => v.map((c) => trimNumber(c, 3)).join(' ');
  const typed = typedField(text, range, (v) => { set(v); onChange(v); });
  const set = (v) => {
    picker.value = hexOf(v);
    typed.show(shownText(v));
  };
  set(value);
  picker.addEventListener('input', () => {
    const v = rgbOf(picker.value);
    typed.show(shownText(v));
    onChange(v, id);
  });
  picker.addEventListener('change', () => { history.gesture = null; });
  row.append(picker, typed.field, resetButton(text, onReset), typed.problem);
  return { row, set, mark: typed.mark };
}

function checkboxRow(id, text, value, onChange, onReset, title) {
  const row = makeRow(id, text, title);
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.id = id;
  const shown = document.createElement('output');
  shown.htmlFor = id;
  const set = (v) => { box.checked = v; shown.value = v ? 'on' : 'off'; };
  set(value);
  box.addEventListener('change', () => { shown.value = box.checked ? 'on' : 'off'; onChange(box.checked); });
  row.append(box, shown, resetButton(text, onReset));
  return { row, set, mark: () => {} };
}

const SVG = 'http://www.w3.org/2000/svg';

// Two links of a chain, joined or broken apart.
function chainIcon(joined) {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('aria-hidden', 'true');
  const shapes = joined
    ? [['rect', { x: 1, y: 5, width: 8, height: 6, rx: 3 }], ['rect', { x: 7, y: 5, width: 8, height: 6, rx: 3 }]]
    : [['rect', { x: 0.5, y: 5, width: 6, height: 6, rx: 3 }], ['rect', { x: 9.5, y: 5, width: 6, height: 6, rx: 3 }],
       ['path', { d: 'M8 1.5v2.5M8 12v2.5' }]];
  for (const [kind, attributes] of shapes) {
    const shape = document.createElementNS(SVG, kind);
    for (const [k, v] of Object.entries(attributes)) shape.setAttribute(k, String(v));
    svg.append(shape);
  }
  return svg;
}

// The toggle beside a control both sides have: one value for both, or each
// side its own.
function linkButton(control, linked) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'link' + (linked ? '' : ' apart');
  const text = niceName(control.name);
  b.title = linked ? 'One value for both; click to give the Maya node and the mental ray shader their own'
    : 'Each side its own value; click for one value for both (the Maya node\'s)';
  b.setAttribute('aria-label', (linked ? 'Unlink ' : 'Link ') + text);
  b.setAttribute('aria-pressed', String(linked));
  b.append(chainIcon(linked));
  b.addEventListener('click', () => {
    toggleLink(control.name);
    page.widgets[control.name].box.querySelector('button.link').focus();
  });
  return b;
}

// One row of a control: both sides' value (side null) or one side's.
function controlRow(control, side, value) {
  const id = 'attr-' + (side ? side + ':' : '') + control.name;
  const text = niceName(control.name);
  const only = control.renderers.length === 1 ? control.renderers[0] : '';
  const title = (control.description || control.name) + (only ? ' (' + SIDE_NAME[only] + ' only)'
    : side ? ' (the ' + SIDE_NAME[side] + '\'s value)' : '');
  const range = rangeOf(control, side);
  const onChange = (v, gesture) => setControl(control.name, side, v, gesture);
  const onReset = () => resetControl(control.name, side);
  let w;
  if (control.type === 'color') w = colorRow(id, text, range, value, onChange, onReset, title);
  else if (control.type === 'boolean') w = checkboxRow(id, text, value, onChange, onReset, title);
  else w = sliderRow(id, text, range, value, onChange, onReset, title);
  const tagged = only || side;
  if (tagged) {
    const tag = document.createElement('span');
    tag.className = 'only';
    tag.textContent = SIDE_TAG[tagged];
    w.row.querySelector('label').append(tag);
  }
  // A side's field and reset say whose they are.
  if (side) {
    for (const e of w.row.querySelectorAll('[aria-label]')) {
      e.setAttribute('aria-label', e.getAttribute('aria-label').replace(text, text + ' (' + SIDE_NAME[side] + ')'));
    }
  }
  if (control.renderers.length === 2 && side !== 'mentalray') w.row.firstChild.append(linkButton(control, !side));
  return w;
}

// A control's rows: one while linked, one a side while unlinked.
function materialWidget(control) {
  const box = document.createElement('div');
  box.className = 'control';
  page.widgets[control.name] = { box, linked: null, rows: {} };
  showControl(control.name);
  return box;
}

// The control shows its value in the page's look, its rows made again where
// it was linked or unlinked since; no entry marked bad.
function showControl(name) {
  const w = page.widgets[name], s = page.look[name], linked = 'value' in s;
  if (w.linked !== linked) {
    const c = page.controls[name];
    w.rows = {};
    for (const side of linked ? [null] : c.renderers) w.rows[side || 'value'] = controlRow(c, side, s[side || 'value']);
    w.box.replaceChildren(...Object.values(w.rows).map((r) => r.row));
    w.box.classList.toggle('unlinked', !linked);
    w.linked = linked;
  }
  for (const [key, row] of Object.entries(w.rows)) row.set(s[key]);
}

// Marks the row of `side` (else the first) with a problem.
function markControl(name, side, problem) {
  const rows = page.widgets[name].rows;
  (rows[side] || Object.values(rows)[0]).mark(problem);
}

// The lights, the background and the camera, beside the material's controls.
function viewWidgets() {
  const set = document.createElement('fieldset');
  const legend = document.createElement('legend');
  legend.textContent = 'Lights and View';
  const lights = document.createElement('div');
  lights.id = 'lights';
  set.append(legend, lights);
  const background = colorRow('background', 'Background', { type: 'color', min: 0, max: 1000 }, page.background,
    (v, gesture) => { remember(gesture); page.background = v; changed(); },
    () => { remember(); page.background = copyOf(page.scene.background); page.widgets.background.set(page.background); changed(); },
    'The colour behind the objects (linear), as render --background sets it');
  page.widgets.background = background;
  set.append(background.row);
  const row = document.createElement('div');
  row.className = 'row';
  const view = document.createElement('button');
  view.type = 'button';
  view.textContent = 'Reset view';
  view.addEventListener('click', resetView);
  row.append(view);
  set.append(row);
  return set;
}

// What the irradiance term adds, in the attribute reference's words, and how
// many rays the preview casts for it: a render setting, so one step to undo.
function irradianceExtras() {
  const about = page.controls.computeIrradiance;
  const note = Object.assign(document.createElement('p'), { className: 'hint', id: 'irradiance-note' });
  note.textContent = about ? about.description : '';
  const limits = page.schema.limits, id = 'irradiance-samples';
  const row = makeRow(id, 'Irradiance rays', 'Rays each mental ray shading point casts over its hemisphere for the ' +
    'irradiance, as render --irradiance-samples sets them; more rays, less grain, longer renders');
  row.classList.add('count');
  const field = Object.assign(document.createElement('input'), { type: 'number', id, min: 1,
    max: limits.maxIrradianceSamples, step: 1, placeholder: String(limits.irradianceSamples) });
  field.addEventListener('change', () => {
    const v = field.value === '' ? undefined : Number(field.value);
    if (v !== undefined && !(Number.isInteger(v) && v >= 1 && v <= limits.maxIrradianceSamples)) {
      field.value = page.irradianceSamples ?? '';
      return showStatus('Irradiance rays: a whole number from 1 to ' + limits.maxIrradianceSamples, true);
    }
    remember();
    page.irradianceSamples = v === limits.irradianceSamples ? undefined : v;
    changed();
  });
  const reset = resetButton('Irradiance rays', () => {
    remember();
    page.irradianceSamples = undefined;
    showAll();
    changed();
  });
  row.append(field, reset);
  return about ? [note, row] : [row];
}

function buildControls() {
  const form = $('controls');
  form.replaceChildren();
  for (const group of page.schema.groups) {
    const members = page.schema.controls.filter((c) => c.group === group);
    if (!members.length) continue;
    const set = document.createElement('fieldset');
    const legend = document.createElement('legend');
    legend.textContent = group;
    set.append(legend);
    for (const c of members) set.append(materialWidget(c));
    if (group === IRRADIANCE_GROUP) set.append(...irradianceExtras());
    form.append(set);
  }
  // The material first: the lights and the view follow it.
  form.append(viewWidgets());
  form.addEventListener('submit', (e) => e.preventDefault());
}

// Every widget shows the page's job again, no entry marked bad.
function showAll() {
  for (const c of page.schema.controls) showControl(c.name);
  showLights();
  page.widgets.background.set(page.background);
  $('scene').value = page.scene.id;
  $('up').value = page.up;
  $('size').value = page.width + 'x' + page.height;
  $('exposure').value = page.exposure;
  $('view').value = page.view;
  $('show').value = page.show || 'shaded';
  $('fov').value = page.fov === undefined ? '' : page.fov;
  const rays = $('irradiance-samples');
  if (rays) rays.value = page.irradianceSamples ?? '';
}

// ---- scenes -----------------------------------------------------------------

function sceneCamera() {
  return { azimuth: page.scene.camera.azimuth, elevation: page.scene.camera.elevation };
}

function resetView() {
  remember();
  page.camera = sceneCamera();
  changed();
}

// The scene the page shows, without its pose.
function enterScene(scene) {
  page.scene = scene;
  page.sceneLook = sceneState(scene);
  // Only a model from a file may stand on another axis.
  $('up').disabled = !scene.model;
}

// Another scene, as it stands in its file: its camera, lights and
// background. The look being tuned goes with it; an untouched look gives way
// to the new scene's own.
function chooseScene(id) {
  remember();
  const untouched = same(page.look, page.sceneLook);
  enterScene(page.schema.scenes.find((s) => s.id === id));
  page.up = 'y';
  page.camera = sceneCamera();
  page.lights = sceneLights(page.scene);
  page.background = copyOf(page.scene.background);
  if (untouched) page.look = copyOf(page.sceneLook);
  showAll();
  changed();
}

// ---- what makes the panels differ ---------------------------------------------

// Lines that stay up while a fact of the scene affects one panel only.
function sceneFacts() {
  const facts = [];
  const lights = litLights();
  for (const l of lights) {
    if (l.renderers.length === 1) facts.push('The ' + l.name + ' light reaches the ' + SIDE_NAME[l.renderers[0]] + ' only.');
  }
  const weighted = lights.filter((l) => !sameValue(l.intensity, 1) && l.renderers.length === 2);
  if (weighted.length) {
    facts.push('Light intensity means different things: the Maya node weighs each light\'s tone by it (' +
      weighted.map((l) => l.name + ' ' + trimNumber(l.intensity, 2)).join(', ') +
      '); the mental ray shader takes every light\'s tone in full.');
  }
  const shaderLights = (list) => list.some((l) => l.renderers.includes('mentalray'));
  if (shaderLights(page.scene.lights) && !shaderLights(lights)) {
    facts.push('Every light the mental ray shader sees is off: the mental ray panel is black.');
  }
  $('facts').replaceChildren(...facts.map((f) => Object.assign(document.createElement('li'), { textContent: f })));
}

// The notes the command line prints for the same job.
function showNotes(notes) {
  $('notes').replaceChildren(...notes.map((n) => Object.assign(document.createElement('li'), { textContent: n })));
  $('notes-box').hidden = !notes.length;
}
