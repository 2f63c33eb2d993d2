// The lookdev page's own models: an OBJ or a scene file opened with the file
// picker or dropped on the page is uploaded to the server, which reads it as
// the command line does; it joins the scene menu for this page alone.
'use strict';

// Uploads one file; resolves with its scene entry, as the schema lists scenes.
async function uploadFile(file) {
  const limit = page.schema.limits.maxUploadBytes;
  if (limit && file.size > limit) {
    throw new Error('larger than the server takes (' + Math.round(limit / 1048576) + ' MiB, serve --max-upload)');
  }
  const res = await fetch('/api/upload?name=' + encodeURIComponent(file.name), {
    method: 'POST',
    headers: { 'Content-Type': 'application/octet-stream', 'X-Coolwarm-Client': CLIENT_ID },
    body: file,
  });
  const answer = await res.json().catch(() => ({ error: res.statusText }));
  if (!res.ok) throw new Error(answer.error || res.statusText);
  return answer;
}

// Opens the files in turn, OBJ files first so that a scene file dropped with
// them finds them; the page goes to the last one that opened (one change to
// undo).
async function openModels(files) {
  const list = [...files].sort((a, b) => Number(/\.json$/i.test(a.name)) - Number(/\.json$/i.test(b.name)));
  let opened = null;
  const problems = [];
  for (const file of list) {
    showStatus('Opening ' + file.name + '…');
    try {
      const scene = await uploadFile(file);
      page.schema.scenes.push(scene);
      $('scene').add(new Option(scene.label + ' (opened)', scene.id));
      opened = scene;
    } catch (e) {
      problems.push('Cannot open \'' + file.name + '\': ' + e.message);
    }
  }
  if (opened) {
    chooseScene(opened.id);
    showNotes(opened.notes || []);
  }
  if (problems.length) showStatus(problems.join(' '), true);
  else if (opened) showStatus('Opened ' + opened.label + '.');
}

function attachUpload() {
  const input = $('model-file');
  $('open-model').addEventListener('click', () => input.click());
  input.addEventListener('change', () => {
    const files = [...input.files];
    input.value = '';
    if (files.length) openModels(files);
  });
  // Anywhere on the page takes a dropped file.
  let depth = 0;
  const carriesFiles = (e) => e.dataTransfer && [...e.dataTransfer.types].includes('Files');
  document.addEventListener('dragenter', (e) => {
    if (!carriesFiles(e)) return;
    depth += 1;
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', () => {
    depth = Math.max(0, depth - 1);
    if (!depth) document.body.classList.remove('dropping');
  });
  document.addEventListener('dragover', (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('drop', (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    depth = 0;
    document.body.classList.remove('dropping');
    if (e.dataTransfer.files.length) openModels(e.dataTransfer.files);
  });
}
