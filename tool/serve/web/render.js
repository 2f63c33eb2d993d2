// The lookdev page: rendering the panels, a quick low-resolution image first
// and then a refined one, newer changes superseding older requests.
'use strict';

// ---- rendering --------------------------------------------------------------

let generation = 0;      // bumps with every change
let changedAt = 0;       // when the newest change happened
let inFlight = null;     // {kind, generation}
let dirty = false;
let busyTries = 0;       // retries since the server last said it was busy
let shown = { generation: -1, kind: 'fast' };  // what the panels hold

// The camera, where it differs from the scene's. A scene that sets its own
// distance keeps it when the camera only turns.
function cameraChange() {
  const c = page.camera, s = page.scene.camera;
  if (c.azimuth === s.azimuth && c.elevation === s.elevation && c.distance === undefined) return undefined;
  return posedCamera();
}

// The camera as the page has it, with the scene's own distance where the
// scene sets one.
function posedCamera() {
  const moved = copyOf(page.camera), s = page.scene.camera;
  if (moved.distance === undefined && s.fitted === false) moved.distance = s.distance;
  return moved;
}

// The key light, where it differs from the scene's.
function lightsChange() {
  const key = keyLightOf(page.scene), l = page.light;
  if (!key || same(l, keyPose(page.scene))) return undefined;
  return [l.on ? { name: key.name, azimuth: l.azimuth, elevation: l.elevation, intensity: l.intensity }
    : { name: key.name, on: false }];
}

// The job the page shows, as /api/render and /api/command take it: the scene
// and whatever differs from it, so that the notes are those the command line
// prints and the command line is as short as it can be.
function requestBody(kind, format) {
  const fast = kind === 'fast';
  return {
    scene: page.scene.id,
    up: page.scene.model ? page.up : undefined,
    renderer: 'both',
    width: fast ? Math.max(1, Math.round(page.width / 2)) : page.width,
    height: fast ? Math.max(1, Math.round(page.height / 2)) : page.height,
    samples: fast ? 1 : REFINED_SAMPLES,
    format: format || 'png',
    settings: changedSettings(),
    camera: cameraChange(),
    lights: lightsChange(),
    background: same(page.background, page.scene.background) ? undefined : page.background,
    exposure: page.exposure || undefined,
    view: page.view === 'standard' ? undefined : page.view,
    fieldOfView: page.fov,
    irradianceSamples: page.irradianceSamples,
  };
}

async function post(path, body, client) {
  const res = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Coolwarm-Client': client || CLIENT_ID },
    body: JSON.stringify(body),
  });
  if (res.ok) return res;
  const why = await res.json().catch(() => ({ error: res.statusText }));
  const error = new Error(why.error || res.statusText);
  error.status = res.status;
  error.stage = why.stage;
  throw error;
}

function showStatus(text, isError, fromRender) {
  const s = $('status');
  s.textContent = text;
  s.classList.toggle('error', !!isError);
  s.dataset.fromRender = fromRender ? 'true' : '';
}

// A picture of both, split into the two panels at the page's size.
function paintPanels(bitmap) {
  const gap = page.schema.panelGap, panelWidth = (bitmap.width - gap) / 2;
  PANELS.forEach((name, i) => {
    const canvas = document.querySelector('#panel-' + name + ' canvas');
    if (canvas.width !== page.width || canvas.height !== page.height) {
      canvas.width = page.width;
      canvas.height = page.height;
    }
    const g = canvas.getContext('2d');
    g.imageSmoothingEnabled = true;
    g.drawImage(bitmap, i * (panelWidth + gap), 0, panelWidth, bitmap.height, 0, 0, canvas.width, canvas.height);
    canvas.dataset.frames = String(Number(canvas.dataset.frames || 0) + 1);
  });
}

function draw(bitmap, kind, ms, renderMs) {
  paintPanels(bitmap);
  PANELS.forEach((name) => {
    const label = $('time-' + name);
    if (kind === 'fast') label.textContent = 'preview ' + Math.round(ms) + ' ms';
    else label.textContent = label.textContent.replace(/ · .*/, '') + ' · refined ' + Math.round(ms) + ' ms';
    label.title = 'server render ' + Math.round(renderMs) + ' ms';
  });
  document.body.dataset[kind + 'Ms'] = String(Math.round(ms));
  if (kind === 'refined') document.body.dataset.ready = 'true';
}

// The server refused a value the page let through: that control is marked,
// goes back to its value in the newest picture, and rendering goes on.
function refuseSetting(error) {
  const m = /^settings\.(?:(maya|mentalray):)?(\w+)/.exec(error.message);
  if (!m || !Object.prototype.hasOwnProperty.call(page.controls, m[2])) return false;
  const name = m[2];
  page.look[name] = copyOf(page.rendered[name] || page.sceneLook[name]);
  showControl(name);
  markControl(name, m[1], error.message);
  changed();
  return true;
}

async function renderNow(kind) {
  const mine = { kind, generation };
  const startedFor = changedAt;
  const body = requestBody(kind);
  const look = copyOf(page.look);
  inFlight = mine;
  let drawn = false;
  watchRender(true);
  try {
    const res = await post('/api/render', body);
    const bitmap = await createImageBitmap(await res.blob());
    busyTries = 0;
    // Anything newer than the panels show is worth drawing, even while the
    // controls move on.
    if (mine.generation > shown.generation || (mine.generation === shown.generation && kind === 'refined')) {
      draw(bitmap, kind, performance.now() - startedFor, 1000 * Number(res.headers.get('X-Coolwarm-Render-Seconds')));
      shown = mine;
      page.rendered = look;
      drawn = mine.generation === generation;
      let notes = [];
      try {
        notes = JSON.parse(res.headers.get('X-Coolwarm-Notes') || '[]');
      } catch (e) {
        notes = [];
      }
      showNotes(Array.isArray(notes) ? notes.map(String) : []);
      if ($('status').dataset.fromRender) showStatus('');
    }
  } catch (e) {
    if (inFlight === mine) inFlight = null;
    if (e.status === 409 && e.stage === 'busy') {
      // Other pages' renders are ahead: try again shortly, and say so.
      busyTries += 1;
      if (busyTries <= BUSY_RETRIES) {
        showStatus('The server is busy with other pages\' renders; trying again (' + busyTries + ')…', false, true);
        setTimeout(() => { if (!inFlight) { dirty = dirty || mine.generation === generation; pump(); } }, 1000);
      } else {
        showStatus('Busy: the server is still rendering for other pages. Change anything to try again.', true, true);
        busyTries = 0;
      }
      return;
    }
    if (e.status === 400 && refuseSetting(e)) return;
    if (e.status !== 409) showStatus(e.message, true, true);  // 409: this page's newer request took its place
  } finally {
    watchRender(false);
    if (inFlight === mine) inFlight = null;
  }
  if (dirty) pump();
  else if (drawn && kind === 'fast' && !inFlight) renderNow('refined');
}

// A change starts a quick render at once unless a quick one is still on its
// way (then it follows that one); a refined render in progress is superseded.
function pump() {
  if (!dirty || (inFlight && inFlight.kind === 'fast')) return;
  dirty = false;
  renderNow('fast');
}

function changed() {
  stopTurntable(false);
  generation += 1;
  changedAt = performance.now();
  dirty = true;
  delete document.body.dataset.ready;
  sceneFacts();
  pump();
  commandChanged();
}
