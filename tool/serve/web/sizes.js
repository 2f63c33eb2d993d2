// The lookdev page: the size the panels are drawn at. Each panel renders at
// the width it is shown, in device pixels, in the chosen size's aspect, so
// that nothing is stretched; the chosen size stays the saved and copied
// job's. While a value moves, a reduced pass keeps up with it.
'use strict';

const MAX_SHOWN_SIDE = 1600;   // device pixels: a bound on a panel's render, within the server's limits
const PASS_SCALE = { drag: 4, fast: 2, refined: 1 };  // a pass is drawn at 1/scale of the shown size
const MOVING_MS = 150;         // changes closer together than this are one moving value

// The size one panel is drawn at: the chosen size where it is not laid out.
function shownSize() {
  const canvas = document.querySelector('#panel-maya canvas');
  const ratio = window.devicePixelRatio || 1;
  let width = Math.round(canvas.clientWidth * ratio), height = Math.round(width * page.height / page.width);
  if (!(width > 0 && height > 0)) return { width: page.width, height: page.height };
  const limits = page.schema.limits;
  const bound = Math.min(MAX_SHOWN_SIDE, limits.maxWidth, limits.maxHeight);
  const over = Math.max(width, height) / bound;
  if (over > 1) {
    width = Math.max(1, Math.floor(width / over));
    height = Math.max(1, Math.floor(height / over));
  }
  return { width, height };
}

// A pass of the shown size: its request's size and samples.
function passSize(kind, shown) {
  const scale = PASS_SCALE[kind];
  return { width: Math.max(1, Math.round(shown.width / scale)), height: Math.max(1, Math.round(shown.height / scale)),
           samples: kind === 'refined' ? REFINED_SAMPLES : 1 };
}

// The panels are drawn again at their new size once a resize settles (not
// while a turntable plays in them); the job is the same, so nothing is
// remembered for undo. The size is weighed against what the panels hold, so
// that a resize in the first moments, which the observer's first report
// folds into its own, counts too.
function watchPanelSize() {
  let timer = 0;
  const observer = new ResizeObserver(() => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      const playing = document.body.dataset.turntable === 'playing';
      if (shown.size && !playing && !same(shownSize(), shown.size)) redraw();
    }, 200);
  });
  observer.observe(document.querySelector('#panel-maya canvas'));
}
