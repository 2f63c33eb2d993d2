// The lookdev page's turntable preview: frames of the camera orbiting the
// model a whole turn, drawn small one after another, then played in the
// panels until it is stopped or anything changes.
'use strict';

const TURNTABLE_FRAMES = 16;
const TURNTABLE_FPS = 8;
const turntable = { playing: false, frames: [], timer: null, run: 0 };

// Frame i of the turn: the page's job at preview size, the camera turned on.
function turntableBody(i) {
  const body = requestBody('fast');
  const camera = posedCamera();
  camera.azimuth = (camera.azimuth + (360 * i) / TURNTABLE_FRAMES) % 360;
  body.camera = camera;
  return body;
}

function showTurntable(state) {
  turntable.playing = state !== '';
  document.body.dataset.turntable = state;
  $('turntable').textContent = turntable.playing ? 'Stop turntable' : 'Turntable';
  $('turntable').setAttribute('aria-pressed', String(turntable.playing));
}

async function startTurntable() {
  const run = ++turntable.run;
  turntable.frames = [];
  showTurntable('rendering');
  try {
    for (let i = 0; i < TURNTABLE_FRAMES; i += 1) {
      const res = await post('/api/render', turntableBody(i));
      const bitmap = await createImageBitmap(await res.blob());
      if (run !== turntable.run) return;  // stopped meanwhile
      turntable.frames.push(bitmap);
      paintPanels(bitmap);
      showStatus('Turntable: frame ' + (i + 1) + ' of ' + TURNTABLE_FRAMES + '…', false, true);
    }
  } catch (e) {
    if (run === turntable.run) {
      stopTurntable(true);
      if (e.status !== 409) showStatus('Turntable: ' + e.message, true, true);
    }
    return;
  }
  showStatus('Turntable: playing; click Stop turntable or change anything to stop.', false, true);
  showTurntable('playing');
  let next = 0;
  turntable.timer = setInterval(() => {
    paintPanels(turntable.frames[next]);
    next = (next + 1) % turntable.frames.length;
  }, 1000 / TURNTABLE_FPS);
}

// Stops the preview; `redraw` brings the page's own picture back (a change
// draws a new one anyway).
function stopTurntable(redraw) {
  if (!turntable.playing) return;
  turntable.run += 1;
  clearInterval(turntable.timer);
  turntable.timer = null;
  turntable.frames = [];
  showTurntable('');
  if (redraw) {
    showStatus('');
    changed();
  }
}

function toggleTurntable() {
  if (turntable.playing) stopTurntable(true);
  else startTurntable();
}
