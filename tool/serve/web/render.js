// The lookdev page: rendering the panels, a quick low-resolution image first
// (smaller still while a value moves) and then a refined one, newer changes
// superseding older requests.
'use strict';

// ---- rendering --------------------------------------------------------------

let generation = 0;      // bumps with every change
let changedAt = 0;       // when the newest change happened
let inFlight = null;     // {kind, generation}
let dirty = false;
let busyTries = 0;       // retries since the server last said it was busy
let moving = false;      // the newest change followed another closely: a value is moving
let overlapQuick = true; // a quick render of a newer change starts while the last one is decoded
let shown = { generation: -1, kind: 'fast', size: null };  // what the panels hold, at which size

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
    show: page.show === 'shaded' ? undefined : page.show,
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

// A picture of both, split into the two panels, scaled smoothly to `size`
// (by default the size they hold).
function paintPanels(bitmap, size) {
  const gap = page.schema.panelGap, panelWidth = (bitmap.width - gap) / 2;
  PANELS.forEach((name, i) => {
    const canvas = document.querySelector('#panel-' + name + ' canvas');
    if (size && (canvas.width !== size.width || canvas.height !== size.height)) {
      canvas.width = size.width;
      canvas.height = size.height;
    }
    const g = canvas.getContext('2d');
    g.imageSmoothingEnabled = true;
    g.drawImage(bitmap, i * (panelWidth + gap), 0, panelWidth, bitmap.height, 0, 0, canvas.width, canvas.height);
    canvas.dataset.frames = String(Number(canvas.dataset.frames || 0) + 1);
  });
}

function draw(bitmap, kind, ms, renderMs, size) {
  paintPanels(bitmap, size);
  PANELS.forEach((name) => {
    const label = $('time-' + name);
    if (kind !== 'refined') label.textContent = 'preview ' + Math.round(ms) + ' ms';
    else label.textContent = label.textContent.replace(/ · .*/, '') + ' · refined ' + Math.round(ms) + ' ms';
    label.title = label.textContent + ' (server render ' + Math.round(renderMs) + ' ms)';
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
  const size = shownSize();
  const mine = { kind, generation, size };
  const startedFor = changedAt;
  const body = Object.assign(requestBody(kind), passSize(kind, size));
  const look = copyOf(page.look);
  inFlight = mine;
  let drawn = false;
  watchRender(true);
  try {
    const res = await post('/api/render', body);
    // The server is free: a quick render of a newer change starts while this
    // one is decoded and drawn.
    if (overlapQuick && kind !== 'refined' && inFlight === mine) {
      inFlight = null;
      pump();
    }
    const bitmap = await createImageBitmap(await res.blob());
    busyTries = 0;
    // Anything newer than the panels show is worth drawing, even while the
    // controls move on.
    if (mine.generation > shown.generation || (mine.generation === shown.generation && kind === 'refined')) {
      draw(bitmap, kind, performance.now() - startedFor, 1000 * Number(res.headers.get('X-Coolwarm-Render-Seconds')),
           size);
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
  else if (drawn && kind !== 'refined' && !inFlight) renderNow('refined');
}

// A change starts a quick render at once unless a quick one is still on its
// way (then it follows that one); a refined render in progress is superseded.
// While a value moves, the quick render is smaller still.
function pump() {
  if (!dirty || (inFlight && inFlight.kind !== 'refined')) return;
  dirty = false;
  renderNow(moving ? 'drag' : 'fast');
}

// The panels drawn again for the same job.
function redraw() {
  generation += 1;
  changedAt = performance.now();
  dirty = true;
  delete document.body.dataset.ready;
  pump();
}

function changed() {
  stopTurntable(false);
  moving = performance.now() - changedAt < MOVING_MS;
  redraw();
  sceneFacts();
  commandChanged();
}
