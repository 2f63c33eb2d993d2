// The lookdev page: every light of the scene with its own controls (on or
// off, where it comes from, its intensity and its colour), and what the job
// says of them.
'use strict';

const LIGHT_RANGES = {
  azimuth: { type: 'float', softMin: -180, softMax: 180, step: 1, min: -360, max: 360 },
  elevation: { type: 'float', softMin: -90, softMax: 90, step: 1, min: -90, max: 90 },
  intensity: { type: 'float', softMin: 0, softMax: 3, step: 0.01, min: 0, max: 10 },
  color: { type: 'color', min: 0, max: 1000 },
};
const LIGHT_KEYS = ['on', 'azimuth', 'elevation', 'intensity', 'color'];

// A light of the schema's scene as it stands there.
function lightPose(l) {
  return { on: true, azimuth: l.azimuth, elevation: l.elevation, intensity: l.intensity,
           color: copyOf(l.color || [1, 1, 1]) };
}

function sceneLights(scene) {
  return scene.lights.map(lightPose);
}

// The lights where they differ from the scene's, as the job takes them: each
// moved light with its intensity, and its colour where that changed.
function lightsChange() {
  const changes = [];
  page.scene.lights.forEach((l, i) => {
    const p = page.lights[i], s = lightPose(l);
    if (!p || same(p, s)) return;
    if (!p.on) {
      changes.push({ name: l.name, on: false });
      return;
    }
    const change = { name: l.name, azimuth: p.azimuth, elevation: p.elevation, intensity: p.intensity };
    if (!sameValue(p.color, s.color)) change.color = p.color;
    changes.push(change);
  });
  return changes.length ? changes : undefined;
}

// One change of light i; switching it shows whether its rows take input.
function lightChange(i, key) {
  return (v, gesture) => {
    remember(gesture);
    page.lights[i][key] = v;
    if (key === 'on') showLights();
    changed();
  };
}

function lightReset(i, key) {
  return () => {
    remember();
    page.lights[i][key] = copyOf(lightPose(page.scene.lights[i])[key]);
    showLights();
    changed();
  };
}

// Light i's rows: on or off under its name, then its angles, intensity and colour.
function lightWidgets(l, i) {
  const box = document.createElement('div');
  box.className = 'light';
  const id = (key) => 'light-' + i + '-' + key;
  const name = niceName(l.name);
  const only = l.renderers.length === 1 ? ' (' + SIDE_NAME[l.renderers[0]] + ' only)' : '';
  const rows = {
    on: checkboxRow(id('on'), name + ' light', true, lightChange(i, 'on'), lightReset(i, 'on'),
      'The scene\'s ' + l.name + ' light on or off' + only),
    azimuth: sliderRow(id('azimuth'), name + ' azimuth', LIGHT_RANGES.azimuth, 0, lightChange(i, 'azimuth'),
      lightReset(i, 'azimuth'), 'Where the ' + l.name + ' light comes from, around the scene (degrees)'),
    elevation: sliderRow(id('elevation'), name + ' elevation', LIGHT_RANGES.elevation, 0,
      lightChange(i, 'elevation'), lightReset(i, 'elevation'), 'How high the ' + l.name + ' light stands (degrees)'),
    intensity: sliderRow(id('intensity'), name + ' intensity', LIGHT_RANGES.intensity, 1,
      lightChange(i, 'intensity'), lightReset(i, 'intensity'),
      'The ' + l.name + ' light\'s intensity; the two renderers read it differently'),
    color: colorRow(id('color'), name + ' colour', LIGHT_RANGES.color, [1, 1, 1], lightChange(i, 'color'),
      lightReset(i, 'color'), 'The ' + l.name + ' light\'s colour (linear)' + only),
  };
  if (only) {
    const tag = document.createElement('span');
    tag.className = 'only';
    tag.textContent = SIDE_TAG[l.renderers[0]];
    rows.on.row.querySelector('label').append(tag);
  }
  box.append(...Object.values(rows).map((r) => r.row));
  return { box, rows };
}

// The lights' rows show the page's lights, made again for another scene; a
// light switched off keeps its values but takes no input but its switch.
function showLights() {
  const box = $('lights');
  if (box.builtFor !== page.scene) {
    page.widgets.lights = page.scene.lights.map(lightWidgets);
    box.replaceChildren(...page.widgets.lights.map((w) => w.box));
    if (!page.scene.lights.length) box.textContent = 'The scene has no light of its own.';
    box.builtFor = page.scene;
  }
  page.widgets.lights.forEach((w, i) => {
    const p = page.lights[i];
    for (const key of LIGHT_KEYS) w.rows[key].set(p[key]);
    for (const key of LIGHT_KEYS.slice(1)) {
      w.rows[key].row.querySelectorAll('input, button').forEach((e) => { e.disabled = !p.on; });
    }
  });
}

// The lights for the facts: each on with the page's intensity.
function litLights() {
  return page.scene.lights.map((l, i) => Object.assign({}, l, { intensity: page.lights[i].intensity }))
    .filter((l, i) => page.lights[i].on);
}
