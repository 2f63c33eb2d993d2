// The lookdev page: values as the controls take them, the look's one form on
// the page (each control linked or unlinked) and its forms outside it (the
// look file, a request's settings), and undo.
'use strict';

// ---- values -----------------------------------------------------------------

// What one row of a control takes: one side's range, or, for both sides at
// once, the tighter hard limits and the wider slider.
function rangeOf(control, side) {
  const sides = (side ? [side] : control.renderers).map((r) => control.sides[r]);
  const pick = (key, choose) => {
    const v = sides.map((s) => s[key]).filter((x) => x !== null && x !== undefined);
    return v.length ? choose(...v) : null;
  };
  return { type: control.type, min: pick('min', Math.max), max: pick('max', Math.min),
           softMin: pick('softMin', Math.min), softMax: pick('softMax', Math.max) };
}

// The value `v` as `range` takes it, or an Error saying what is wrong.
function checked(range, v) {
  const within = (x) => {
    if (typeof x !== 'number' || !Number.isFinite(x)) return 'expected a number, not ' + JSON.stringify(x);
    if (range.min !== null && range.min !== undefined && x < range.min) return x + ' is below the minimum ' + range.min;
    if (range.max !== null && range.max !== undefined && x > range.max) return x + ' is above the maximum ' + range.max;
    return '';
  };
  let problem = '';
  if (range.type === 'boolean') {
    if (typeof v !== 'boolean') problem = 'expected true or false, not ' + JSON.stringify(v);
  } else if (range.type === 'color') {
    if (!Array.isArray(v) || v.length !== 3) problem = 'expected a colour [r, g, b], not ' + JSON.stringify(v);
    else problem = v.map(within).find((p) => p) || '';
  } else {
    problem = within(v);
  }
  return problem ? new Error(problem) : v;
}

// Typed text as a number, or as a colour: one grey level or three components,
// apart by spaces or commas.
function parseTyped(range, text) {
  const words = text.trim().split(/[\s,]+/).filter((w) => w);
  const numbers = words.map((w) => (/^[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i.test(w) ? Number(w) : NaN));
  if (!words.length || numbers.some((n) => !Number.isFinite(n))) {
    return new Error('"' + text.trim() + '" is not ' + (range.type === 'color' ? 'a colour (R G B or one grey level)'
      : 'a number'));
  }
  if (range.type !== 'color') return numbers.length === 1 ? checked(range, numbers[0]) : new Error('expected one number');
  if (numbers.length === 1) return checked(range, [numbers[0], numbers[0], numbers[0]]);
  if (numbers.length !== 3) return new Error('expected R G B or one grey level');
  return checked(range, numbers);
}

function clampTo(range, v) {
  const clamp = (x) => Math.min(range.max ?? Infinity, Math.max(range.min ?? -Infinity, x));
  return Array.isArray(v) ? v.map(clamp) : typeof v === 'number' ? clamp(v) : v;
}

// ---- the look ---------------------------------------------------------------

// The control and the side (none for both) a look file's NAME, maya:NAME or
// mentalray:NAME sets.
function lookTarget(name) {
  const m = /^(maya|mentalray):(.*)$/.exec(name);
  const side = m ? m[1] : null, bare = m ? m[2] : name;
  const control = Object.prototype.hasOwnProperty.call(page.controls, bare) ? page.controls[bare] : null;
  if (!control) throw new Error(name + ': not an attribute or parameter of the material');
  if (side && !control.renderers.includes(side)) throw new Error(name + ': the ' + SIDE_NAME[side] + ' has no ' + bare);
  return { control, side };
}

// A look (look-file JSON) in the page's form: each side's value is the look's
// (its prefixed name's, else its bare name's) or the side's own default, as
// `render --look` takes it. A control is unlinked where its two sides' values
// differ or the look gives a side its own. Throws naming the first entry the
// page cannot take.
function stateOfLook(look) {
  if (!look || typeof look !== 'object' || Array.isArray(look)) throw new Error('expected an object of NAME: VALUE');
  const sides = {}, own = new Set();
  for (const c of page.schema.controls) {
    sides[c.name] = {};
    for (const r of c.renderers) sides[c.name][r] = shortValue(c.sides[r].default);
  }
  // Bare names first: a prefixed value wins on its side wherever it stands.
  const entries = Object.entries(look).sort(([a], [b]) => a.includes(':') - b.includes(':'));
  for (const [name, value] of entries) {
    const { control, side } = lookTarget(name);
    for (const r of side ? [side] : control.renderers) {
      const v = checked(rangeOf(control, r), value);
      if (v instanceof Error) throw new Error(name + ': ' + v.message);
      sides[control.name][r] = copyOf(v);
    }
    if (side) own.add(control.name);
  }
  const state = {};
  for (const c of page.schema.controls) {
    const s = sides[c.name];
    state[c.name] = c.renderers.length === 2 && (own.has(c.name) || !sameValue(s.maya, s.mentalray))
      ? { maya: s.maya, mentalray: s.mentalray } : { value: s[c.renderers[0]] };
  }
  return state;
}

// What one side of a control takes in `state`.
function sideValue(state, name, side) {
  const s = state[name];
  return 'value' in s ? s.value : s[side];
}

// The look file of `state`: every control's value, under its bare name while
// linked and under both prefixed names while unlinked, as `render --look`
// reads it and /api/export takes it.
function lookFile(state = page.look) {
  const look = {};
  for (const c of page.schema.controls) {
    const s = state[c.name];
    if ('value' in s) look[c.name] = copyOf(s.value);
    else for (const r of c.renderers) look[r + ':' + c.name] = copyOf(s[r]);
  }
  return look;
}

// A request's settings: the values of `state` that differ from the scene's
// look, side by side; under the bare name where every side of the control
// takes the same new value, else under each changed side's prefixed name.
function changedSettings(state = page.look, base = page.sceneLook) {
  const settings = {};
  for (const c of page.schema.controls) {
    const changed = c.renderers.filter((r) => !sameValue(sideValue(state, c.name, r), sideValue(base, c.name, r)));
    const values = changed.map((r) => copyOf(sideValue(state, c.name, r)));
    if (changed.length === c.renderers.length && values.every((v) => sameValue(v, values[0]))) {
      settings[c.name] = values[0];
    } else {
      changed.forEach((r, i) => { settings[r + ':' + c.name] = values[i]; });
    }
  }
  return settings;
}

// The look of `scene` in the page's form.
function sceneState(scene) {
  try {
    return stateOfLook(scene.look);
  } catch (e) {
    showStatus('The scene\'s look does not fit the controls: ' + e.message, true);
    return stateOfLook({});
  }
}

// ---- undo -------------------------------------------------------------------

const history = { undo: [], redo: [], gesture: null };

// The whole job the page shows.
function snapshot() {
  return copyOf({ scene: page.scene.id, up: page.up, camera: page.camera, lights: page.lights,
                  background: page.background, width: page.width, height: page.height, look: page.look,
                  exposure: page.exposure, view: page.view, show: page.show, fov: page.fov,
                  irradianceSamples: page.irradianceSamples });
}

// Called before a change: the changes of one gesture (a slider's drag) are one.
function remember(gesture) {
  if (gesture && gesture === history.gesture) return;
  history.gesture = gesture || null;
  history.undo.push(snapshot());
  if (history.undo.length > HISTORY_LIMIT) history.undo.shift();
  history.redo = [];
  showHistory();
}

function restore(state) {
  enterScene(page.schema.scenes.find((s) => s.id === state.scene) || page.scene);
  for (const key of ['up', 'camera', 'lights', 'background', 'width', 'height', 'look', 'exposure', 'view', 'show', 'fov',
    'irradianceSamples']) {
    page[key] = copyOf(state[key]);
  }
  showAll();
  changed();
}

// Steps back (or forward again): the state left goes on the other list.
function step(from, to) {
  if (!from.length) return;
  history.gesture = null;
  to.push(snapshot());
  restore(from.pop());
  showHistory();
}

function undo() {
  step(history.undo, history.redo);
}

function redo() {
  step(history.redo, history.undo);
}

function showHistory() {
  $('undo').disabled = !history.undo.length;
  $('redo').disabled = !history.redo.length;
  document.body.dataset.undo = String(history.undo.length);
  document.body.dataset.redo = String(history.redo.length);
}

// ---- changes of the look ----------------------------------------------------

// One change of a control's value: both sides' (side null) or one side's.
function setControl(name, side, value, gesture) {
  remember(gesture);
  const s = page.look[name];
  if (side && !('value' in s)) s[side] = value;
  else s.value = value;
  changed();
}

// Unlinked, each side starts from the shared value; linked again, both take
// the Maya node's value, or the shader's where the node's is out of its range.
function toggleLink(name) {
  remember();
  const c = page.controls[name], s = page.look[name];
  if ('value' in s) {
    page.look[name] = { maya: copyOf(s.value), mentalray: copyOf(s.value) };
  } else {
    const range = rangeOf(c, null);
    const fits = c.renderers.find((r) => !(checked(range, s[r]) instanceof Error));
    page.look[name] = { value: fits ? s[fits] : clampTo(range, s.maya) };
  }
  showControl(name);
  changed();
}

// Back to the scene's look: the whole control, or one side of it.
function resetControl(name, side) {
  remember();
  if (side && !('value' in page.look[name])) page.look[name][side] = copyOf(sideValue(page.sceneLook, name, side));
  else page.look[name] = copyOf(page.sceneLook[name]);
  showControl(name);
  changed();
}
