// The lookdev page's A/B compare: Keep stores the panels' pictures with the
// whole job that drew them, in a strip of thumbnails. The chosen kept picture
// is shown over the current one behind a divider dragged across the panels
// (wipe), beside it (side by side), or in its place while A is toggled.
// Clicking a thumbnail brings its job back, as one change to undo.
'use strict';

const KEEP_LIMIT = 8;   // kept pictures; the oldest go first
const compare = { kept: [], chosen: null, mode: '', showingKept: false, wipe: 0.5, count: 0 };

// Each panel's canvas gets a stage around it holding the kept picture and the
// wipe's divider; the canvas stays the panel's first.
function buildStages() {
  PANELS.forEach((name) => {
    const canvas = document.querySelector('#panel-' + name + ' canvas');
    const stage = document.createElement('div');
    stage.className = 'stage';
    canvas.before(stage);
    const kept = Object.assign(document.createElement('img'), { className: 'kept-picture', alt: '' });
    kept.dataset.side = name;
    const divider = Object.assign(document.createElement('div'), { className: 'divider', title: 'Drag to wipe between the kept picture (left) and the current one' });
    divider.setAttribute('role', 'separator');
    divider.setAttribute('aria-label', 'Wipe divider');
    stage.append(kept, canvas, divider);
    attachDivider(divider, stage);
  });
}

// Dragging either divider moves both: the panels are wiped at one place.
function attachDivider(divider, stage) {
  let dragging = false;
  divider.addEventListener('pointerdown', (e) => {
    dragging = true;
    divider.setPointerCapture(e.pointerId);
    e.stopPropagation();
  });
  divider.addEventListener('pointermove', (e) => {
    if (!dragging) return;
    const r = stage.getBoundingClientRect();
    setWipe((e.clientX - r.left) / r.width);
  });
  const end = () => { dragging = false; };
  divider.addEventListener('pointerup', end);
  divider.addEventListener('pointercancel', end);
  divider.addEventListener('keydown', (e) => {
    const step = { ArrowLeft: -0.05, ArrowRight: 0.05 }[e.key];
    if (step === undefined) return;
    setWipe(compare.wipe + step);
    e.preventDefault();
  });
  divider.tabIndex = 0;
}

function setWipe(fraction) {
  compare.wipe = Math.min(1, Math.max(0, fraction));
  document.querySelector('.panels').style.setProperty('--wipe', (100 * compare.wipe).toFixed(2) + '%');
  document.querySelectorAll('.divider').forEach((d) => d.setAttribute('aria-valuenow', String(Math.round(100 * compare.wipe))));
}

// A small picture of both panels, for the strip.
function thumbnailOf(canvases) {
  const height = 48, width = Math.round((height * canvases[0].width) / canvases[0].height);
  const thumb = document.createElement('canvas');
  thumb.width = 2 * width + 2;
  thumb.height = height;
  const g = thumb.getContext('2d');
  canvases.forEach((c, i) => g.drawImage(c, 0, 0, c.width, c.height, i * (width + 2), 0, width, height));
  return thumb.toDataURL();
}

// Keeps the pictures the panels show with the job that drew them: once the
// refined pictures of the newest change are in, so that the two agree.
async function keepPicture() {
  if (turntable.playing) {
    showStatus('Stop the turntable to keep a picture.', true);
    return;
  }
  if (document.body.dataset.ready !== 'true') {
    showStatus('Keeping the pictures once they are drawn…');
    const start = performance.now();
    while (document.body.dataset.ready !== 'true') {
      if (performance.now() - start > 60000) {
        showStatus('Nothing kept: the pictures were not drawn.', true);
        return;
      }
      await new Promise((r) => setTimeout(r, 20));
    }
  }
  const canvases = PANELS.map((name) => document.querySelector('#panel-' + name + ' canvas'));
  compare.count += 1;
  const kept = {
    number: compare.count,
    job: snapshot(),
    pictures: Object.fromEntries(PANELS.map((name, i) => [name, canvases[i].toDataURL()])),
    thumbnail: thumbnailOf(canvases),
  };
  compare.kept.push(kept);
  if (compare.kept.length > KEEP_LIMIT) compare.kept.shift();
  compare.chosen = kept;
  if (!compare.mode) compare.mode = 'wipe';
  showKept();
  showStatus('Kept picture ' + kept.number + '. Drag the divider to compare, click its thumbnail to bring its job back.');
}

// Brings back a kept picture's whole job; Undo returns to the one before.
function restoreKept(kept) {
  remember();
  restore(copyOf(kept.job));
  showHistory();
  showStatus('Brought back the job of kept picture ' + kept.number + ' (Ctrl+Z returns).');
}

function forgetKept(kept) {
  compare.kept = compare.kept.filter((k) => k !== kept);
  if (compare.chosen === kept) compare.chosen = compare.kept[compare.kept.length - 1] || null;
  showKept();
}

function keptItem(kept) {
  const item = document.createElement('li');
  item.className = 'kept-item' + (kept === compare.chosen ? ' chosen' : '');
  const picture = Object.assign(document.createElement('button'), { type: 'button', className: 'kept-thumb',
    title: 'Bring back the job of kept picture ' + kept.number + ' (Ctrl+Z returns)' });
  picture.append(Object.assign(document.createElement('img'), { src: kept.thumbnail, alt: 'Kept picture ' + kept.number }));
  picture.addEventListener('click', () => restoreKept(kept));
  const choose = Object.assign(document.createElement('button'), { type: 'button', className: 'kept-compare',
    textContent: String(kept.number), title: 'Compare the current picture with kept picture ' + kept.number });
  choose.setAttribute('aria-pressed', String(kept === compare.chosen));
  choose.addEventListener('click', () => { compare.chosen = kept; showKept(); });
  const drop = Object.assign(document.createElement('button'), { type: 'button', className: 'kept-forget',
    textContent: '×', title: 'Forget kept picture ' + kept.number });
  drop.setAttribute('aria-label', 'Forget kept picture ' + kept.number);
  drop.addEventListener('click', () => forgetKept(kept));
  item.append(picture, choose, drop);
  return item;
}

// The strip, the mode and the kept picture on the panels, as `compare` has them.
function showKept() {
  $('kept-list').replaceChildren(...compare.kept.map(keptItem));
  $('compare-mode').value = compare.mode;
  $('compare-mode').disabled = !compare.chosen;
  const panels = document.querySelector('.panels');
  const mode = !compare.chosen ? '' : compare.showingKept ? 'kept' : compare.mode;
  panels.dataset.compare = mode;
  document.body.dataset.compare = mode;
  document.querySelectorAll('.kept-picture').forEach((img) => {
    const src = compare.chosen ? compare.chosen.pictures[img.dataset.side] : '';
    if (img.getAttribute('src') !== src) {
      if (src) img.src = src;
      else img.removeAttribute('src');
    }
  });
}

// A/B: the kept picture in place of the current one, and back.
function toggleKept() {
  if (!compare.chosen) {
    showStatus('Keep a picture first (K) to compare it.', true);
    return;
  }
  compare.showingKept = !compare.showingKept;
  showKept();
  showStatus(compare.showingKept ? 'Showing kept picture ' + compare.chosen.number + ' (A: the current one).'
    : 'Showing the current picture (A: kept picture ' + compare.chosen.number + ').');
}

function attachCompare() {
  buildStages();
  setWipe(0.5);
  $('keep').addEventListener('click', keepPicture);
  $('compare-mode').addEventListener('change', () => {
    compare.mode = $('compare-mode').value;
    compare.showingKept = false;
    showKept();
  });
  showKept();
}
