'use strict';
// The page's render in the server's queue: "queued (N ahead)" or a progress
// bar while it runs, and a button that cancels it. Shown only for a render
// that takes a while, polled while one is on its way.

const PROGRESS_DELAY_MS = 300;
const PROGRESS_POLL_MS = 250;
let watching = 0;
let watchTimer = null;

function queueBox() {
  let box = document.getElementById('queue');
  if (box) return box;
  box = document.createElement('div');
  box.id = 'queue';
  box.className = 'queue';
  box.hidden = true;
  box.setAttribute('role', 'status');
  const text = document.createElement('span');
  text.id = 'queue-text';
  const bar = document.createElement('progress');
  bar.id = 'queue-bar';
  bar.max = 1;
  const cancel = document.createElement('button');
  cancel.id = 'queue-cancel';
  cancel.type = 'button';
  cancel.textContent = 'Cancel';
  box.append(text, bar, cancel);
  const status = document.getElementById('status');
  status.parentNode.insertBefore(box, status.nextSibling);
  cancel.addEventListener('click', cancelRender);
  return box;
}

function showQueue(state) {
  const box = queueBox();
  if (!state || state.state === 'idle') {
    box.hidden = true;
    return;
  }
  const bar = document.getElementById('queue-bar');
  const text = document.getElementById('queue-text');
  if (state.state === 'queued') {
    text.textContent = 'queued (' + state.ahead + ' ahead)';
    bar.removeAttribute('value');
  } else {
    text.textContent = 'rendering';
    bar.value = state.tiles > 0 ? state.tilesDone / state.tiles : 0;
  }
  box.hidden = false;
}

async function pollProgress() {
  watchTimer = null;
  if (!watching) return;
  try {
    const res = await fetch('/api/progress', { headers: { 'X-Coolwarm-Client': CLIENT_ID } });
    if (res.ok && watching) showQueue(await res.json());
  } catch (e) {
    // The next poll tries again; the render itself reports failures.
  }
  if (watching) watchTimer = setTimeout(pollProgress, PROGRESS_POLL_MS);
}

// render.js calls this as a render request starts (true) and ends (false).
function watchRender(on) {
  watching = Math.max(0, watching + (on ? 1 : -1));
  if (watching && !watchTimer) watchTimer = setTimeout(pollProgress, PROGRESS_DELAY_MS);
  if (!watching) {
    clearTimeout(watchTimer);
    watchTimer = null;
    showQueue(null);
  }
}

async function cancelRender() {
  await fetch('/api/cancel', { method: 'POST', headers: { 'X-Coolwarm-Client': CLIENT_ID } }).catch(() => null);
  showQueue(null);
}
