// Differences with the compared file, and the page's controls wired up once
// the module is ready.
viewer.presenceWords = {
  both: '',
  only_in_open: ' (only in the open file)',
  only_in_compared: ' (only in the compared file)',
};

viewer.differenceText = function (d) {
  var parts = [];
  if (d.record.length) parts.push('record: ' + d.record.join(', '));
  d.planes.forEach(function (p) {
    var text = p.letter + ': ' + p.cells + ' cell' + (p.cells === 1 ? '' : 's');
    if (p.problems.length) text += ' (' + p.problems.join('; ') + ')';
    parts.push(text);
  });
  return 'Level ' + viewer.two(d.slot) + viewer.presenceWords[d.presence] + (parts.length ? ': ' : '') +
    parts.join('; ');
};

viewer.showDifferences = function (name) {
  var result = viewer.file.compare(viewer.compared);
  var place = viewer.el('compare-result');
  place.textContent = '';
  var heading = document.createElement('h2');
  heading.textContent = 'Compared with ' + name;
  place.appendChild(heading);
  viewer.differences = {};
  var summary = document.createElement('p');
  summary.textContent = result.slots.length
    ? result.slots.length + ' level' + (result.slots.length === 1 ? ' differs' : 's differ') +
      ', ' + result.cells + ' cell' + (result.cells === 1 ? '' : 's') + ' in all.'
    : 'No level differs.';
  place.appendChild(summary);
  if (!result.slots.length) { viewer.redrawAll(); return; }
  var list = document.createElement('ul');
  list.setAttribute('aria-label', 'Levels that differ');
  result.slots.forEach(function (d) {
    viewer.differences[d.slot] = d;
    var item = document.createElement('li');
    item.textContent = viewer.differenceText(d);
    list.appendChild(item);
  });
  place.appendChild(list);
  viewer.redrawAll();
};

viewer.firstFile = function (event) {
  var files = event.target.files;
  return files && files.length ? files[0] : null;
};

// A file picked while a fresh module starts is read once it has. The
// input lets go of it, so that what names a file is the page's own label
// of the file shown, and the same file picked again is read again.
viewer.whenReady = function (open) {
  return function (e) {
    var f = viewer.firstFile(e);
    e.target.value = '';
    if (f) viewer.ready.then(function () { open(f); });
  };
};

viewer.wire = function () {
  viewer.el('open-file').addEventListener('change', viewer.whenReady(viewer.openFile));
  viewer.el('compare-file').addEventListener('change', viewer.whenReady(viewer.openCompare));
  viewer.el('palette-file').addEventListener('change', viewer.whenReady(viewer.openPalette));
  viewer.el('scale').addEventListener('input', viewer.drawView);
  // A typed value out of range shows as the scale it is drawn at.
  viewer.el('scale').addEventListener('change', function () { viewer.el('scale').value = viewer.scale(); });
  ['W', 'S', 'I'].forEach(function (p) { viewer.el('plane-' + p).addEventListener('change', viewer.redrawAll); });
  viewer.el('save-png').addEventListener('click', viewer.savePng);
  viewer.el('view-canvas').addEventListener('mousemove', viewer.readout);
  viewer.el('view-canvas').addEventListener('pointerdown', viewer.onPicturePress);
  viewer.el('view-canvas').addEventListener('click', viewer.onPictureClick);
  viewer.el('view-scroller').addEventListener('focus', viewer.onPictureFocus);
  viewer.el('view-scroller').addEventListener('blur', viewer.drawMarks);
  viewer.el('pick-plane').addEventListener('change', viewer.clearPick);
  // A narrow screen, as the page opens, shows the picture fitted to it.
  viewer.el('fit').checked = window.matchMedia('(max-width: 40em)').matches;
  viewer.el('fit').addEventListener('change', viewer.fitChanged);
  viewer.fitChanged();
  viewer.el('choose-file').addEventListener('click', function () { viewer.el('open-file').click(); });
  // A thumbnail opens its level; the grid's width sets its columns, and the
  // pictures follow their places.
  viewer.el('thumbnails').addEventListener('click', function (e) {
    var button = e.target.closest('button');
    if (button && viewer.file) viewer.openLevel(Number(button.dataset.slot));
  });
  new ResizeObserver(function () { viewer.placeThumbnails(); }).observe(viewer.el('thumbnails'));
  document.addEventListener('keydown', viewer.onKey);
  window.addEventListener('hashchange', viewer.openFromHash);
  viewer.wireDrop();
};

// A file dropped anywhere on the page is opened as the level file.
viewer.wireDrop = function () {
  var body = document.body;
  body.addEventListener('dragover', function (e) {
    e.preventDefault();
    body.classList.add('dropping');
  });
  body.addEventListener('dragleave', function () { body.classList.remove('dropping'); });
  body.addEventListener('drop', function (e) {
    e.preventDefault();
    body.classList.remove('dropping');
    var files = e.dataTransfer && e.dataTransfer.files;
    if (files && files.length) viewer.ready.then(function () { viewer.openFile(files[0]); });
  });
};
