// Drawing: the thumbnails, the level view with its readout, and moving
// between levels. Every picture is made by the C++ side as RGBA pixels.
viewer.planes = function () {
  var mask = 0;
  ['W', 'S', 'I'].forEach(function (p, i) { if (viewer.el('plane-' + p).checked) mask |= 1 << i; });
  return mask;
};

// The scale typed, rounded and held to 1-16; while the field holds no
// number (emptied to type another), the scale it started with.
viewer.scale = function () {
  var field = viewer.el('scale');
  var s = Math.round(Number(field.value));
  if (field.value.trim() === '' || !isFinite(s)) s = Number(field.defaultValue);
  return Math.min(16, Math.max(1, s));
};

// Draws level slot at scale on canvas, the cells that differ from the
// compared file framed when marked; gives the problems of its planes.
viewer.paint = function (canvas, slot, scale, marked) {
  var picture = viewer.file.picture(slot, scale, viewer.planes(), viewer.palette, !!marked);
  canvas.width = picture.width;
  canvas.height = picture.height;
  var context = canvas.getContext('2d', { alpha: false });
  // The pixels live in the module's memory until the next call: copied here.
  var image = new ImageData(new Uint8ClampedArray(picture.pixels), picture.width, picture.height);
  context.putImageData(image, 0, 0);
  return picture.problems;
};

viewer.problemText = function (problems) {
  return problems.map(function (p) { return p.plane + ': ' + p.id + ' (' + p.words + ')'; }).join('; ');
};

// The thumbnails: a button each, with the level's name, its caption and its
// problems, and a place of the picture's size. The pictures themselves are
// all in one canvas laid over the grid, each put where its place is: one
// canvas for the browser to keep and hand on, not one a level.
viewer.showThumbnails = function (drawn) {
  var grid = viewer.el('thumbnails');
  grid.textContent = '';
  grid.setAttribute('aria-busy', 'true');
  var sheet = document.createElement('canvas');
  sheet.id = 'thumbnail-sheet';
  sheet.setAttribute('aria-hidden', 'true');
  grid.appendChild(sheet);
  viewer.levels.forEach(function (level) {
    var button = document.createElement('button');
    button.type = 'button';
    button.dataset.slot = level.slot;
    button.setAttribute('aria-label', 'Level ' + viewer.two(level.slot) + ': ' + level.name);
    var place = document.createElement('span');
    place.className = 'picture';
    var caption = document.createElement('span');
    caption.textContent = viewer.two(level.slot) + ' ' + level.name;
    var problem = document.createElement('span');
    problem.className = 'problem';
    problem.id = 'thumbnail-problem-' + level.slot;
    button.append(place, caption, problem);
    grid.appendChild(button);
  });
  viewer.drawThumbnails(drawn);
};

// All of them at once, so that every thumbnail is there as soon as the file
// is open; data-drawn counts them for whoever waits on it. drawn is what the
// C++ side gave as it drew them for the file just opened; without it they
// are drawn now.
viewer.drawThumbnails = function (drawn) {
  var grid = viewer.el('thumbnails');
  var sheet = drawn || viewer.file.thumbnails(viewer.planes(), viewer.palette);
  viewer.thumbnailSide = sheet.side;
  var buttons = grid.querySelectorAll('button');
  buttons.forEach(function (button, i) {
    var slot = Number(button.dataset.slot);
    var problems = sheet.problems[i];
    var problem = button.querySelector('.problem');
    problem.textContent = viewer.problemText(problems);
    if (problems.length) button.setAttribute('aria-describedby', problem.id);
    else button.removeAttribute('aria-describedby');
    button.classList.toggle('differs', !!(viewer.differences && viewer.differences[slot]));
  });
  viewer.thumbnailPlaces = null;
  viewer.placeThumbnails();
  grid.dataset.drawn = String(buttons.length);
  grid.removeAttribute('aria-busy');
};

// Where each thumbnail's place is in the grid, in whole pixels from its
// corner: [x0, y0, x1, y1, ...].
viewer.thumbnailPlacesNow = function (grid) {
  var origin = grid.getBoundingClientRect();
  var places = [];
  grid.querySelectorAll('.picture').forEach(function (place) {
    var box = place.getBoundingClientRect();
    places.push(Math.round(box.left - origin.left), Math.round(box.top - origin.top));
  });
  return places;
};

// Puts each picture on the sheet at its place, unless the places are where
// they were when it last did.
viewer.placeThumbnails = function () {
  var grid = viewer.el('thumbnails');
  var sheet = viewer.el('thumbnail-sheet');
  if (!sheet || !viewer.file) return;
  var places = viewer.thumbnailPlacesNow(grid);
  var was = viewer.thumbnailPlaces;
  if (was && was.length === places.length && was.every(function (v, i) { return v === places[i]; })) return;
  viewer.thumbnailPlaces = places;
  var side = viewer.thumbnailSide, width = 0, height = 0;
  for (var i = 0; i < places.length; i += 2) {
    width = Math.max(width, places[i] + side);
    height = Math.max(height, places[i + 1] + side);
  }
  sheet.width = width;  // which also clears it
  sheet.height = height;
  if (!places.length) return;
  // Put straight from the module's memory, where the C++ side keeps them.
  var pixels = viewer.file.thumbnailPixels();
  var image = new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length), side,
    pixels.length / (4 * side));
  var context = sheet.getContext('2d');
  for (var k = 0; k < places.length / 2; ++k) {
    context.putImageData(image, places[2 * k], places[2 * k + 1] - k * side, 0, k * side, side, side);
  }
};

viewer.levelOf = function (slot) {
  for (var i = 0; i < viewer.levels.length; ++i) if (viewer.levels[i].slot === slot) return viewer.levels[i];
  return null;
};

viewer.openLevel = function (slot) {
  var level = viewer.levelOf(slot);
  if (!level) {
    viewer.showMessage('Level ' + viewer.two(slot) + ' is not a used level of ' + viewer.file.name() + '.', 'level');
    return;
  }
  viewer.showMessage('', 'level');
  viewer.slot = slot;
  viewer.el('view').hidden = false;
  viewer.el('view-title').textContent = 'Level ' + viewer.two(slot) + ': ' + level.name;
  viewer.el('view-scroller').setAttribute('aria-label', 'Level ' + viewer.two(slot) + ' cells');
  viewer.el('save-png').disabled = false;
  viewer.el('readout').textContent = '';
  viewer.showRecord(level);
  viewer.drawView();
  viewer.el('thumbnails').querySelectorAll('button').forEach(function (b) {
    b.setAttribute('aria-current', String(Number(b.dataset.slot) === slot));
  });
  var hash = '#' + viewer.two(slot);
  if (location.hash !== hash) history.replaceState(null, '', hash);
};

// The level's record beside its picture: what its row of the table says.
viewer.showRecord = function (level) {
  var list = viewer.el('view-record');
  list.textContent = '';
  var add = function (term, value) {
    var dt = document.createElement('dt');
    dt.textContent = term;
    var dd = document.createElement('dd');
    dd.textContent = value;
    list.append(dt, dd);
  };
  add('Slot', viewer.two(level.slot));
  add('Name', level.name);
  add('CRC', viewer.hex(level.crc, 8));
  add('RLEW tag', viewer.hex(level.rlewTag, 8));
  add('Specials', viewer.hex(level.specials, 8));
  level.planes.forEach(function (plane) {
    add(plane.letter + ' plane', 'start ' + plane.start + ', ' + plane.length + ' bytes, ' +
      (plane.compressed ? 'compressed' : 'raw'));
  });
  add('Problems', level.problems.length ? viewer.problemText(level.problems) : 'none');
};

viewer.fitChanged = function () {
  viewer.el('view').classList.toggle('fit', viewer.el('fit').checked);
};

viewer.drawView = function () {
  if (viewer.slot < 0) return;
  var canvas = viewer.el('view-canvas');
  canvas.setAttribute('aria-label', 'Level ' + viewer.two(viewer.slot) + ' picture');
  var problems = viewer.paint(canvas, viewer.slot, viewer.scale(), viewer.compared !== null);
  viewer.el('view-problems').textContent = viewer.problemText(problems);
  viewer.showPick();
};

viewer.closeView = function () {
  viewer.showMessage('', 'level');
  viewer.clearPick();
  viewer.cursor = null;
  viewer.slot = -1;
  viewer.el('view').hidden = true;
  viewer.el('save-png').disabled = true;
};

viewer.redrawAll = function () {
  if (!viewer.file) return;
  viewer.drawThumbnails();
  viewer.drawView();
};

// The cell under a pointer event on the level view, or null.
viewer.cellAt = function (event) {
  var canvas = viewer.el('view-canvas');
  var box = canvas.getBoundingClientRect();
  var x = Math.floor((event.clientX - box.left) * 128 / box.width);
  var y = Math.floor((event.clientY - box.top) * 128 / box.height);
  return x < 0 || y < 0 || x > 127 || y > 127 ? null : { x: x, y: y };
};

viewer.readCell = function (cell) {
  var words = viewer.file.cell(viewer.slot, cell.x, cell.y, viewer.palette);
  viewer.el('readout').textContent = words.position + ': ' + words.words;
};

viewer.readout = function (event) {
  if (viewer.slot < 0) return;
  var cell = viewer.cellAt(event);
  if (cell) viewer.readCell(cell);
};

viewer.openFromHash = function () {
  var m = /^#(\d{1,2})$/.exec(location.hash);
  if (!m || !viewer.file) return;
  var slot = Number(m[1]);
  // Back to the level shown after one that is not there: only its message goes.
  if (slot !== viewer.slot) viewer.openLevel(slot);
  else viewer.showMessage('', 'level');
};

// The used level step places after or before the one shown.
viewer.step = function (step) {
  if (!viewer.levels.length) return;
  var at = -1;
  for (var i = 0; i < viewer.levels.length; ++i) if (viewer.levels[i].slot === viewer.slot) at = i;
  var to = at < 0 ? (step > 0 ? 0 : viewer.levels.length - 1)
                  : Math.min(viewer.levels.length - 1, Math.max(0, at + step));
  var slot = viewer.levels[to].slot;
  viewer.openLevel(slot);
  var focused = document.activeElement;
  if (focused && focused.parentNode === viewer.el('thumbnails')) {
    var button = viewer.el('thumbnails').querySelector('button[data-slot="' + slot + '"]');
    if (button) button.focus();
  }
};

viewer.keys = { ArrowLeft: -1, ArrowUp: -1, PageUp: -1, ArrowRight: 1, ArrowDown: 1, PageDown: 1 };

viewer.onKey = function (event) {
  var target = event.target;
  if (event.key === 'Escape' && viewer.picked) { viewer.clearPick(); return; }
  if (target && (target.tagName === 'INPUT' || target.tagName === 'SELECT' || target.tagName === 'TEXTAREA')) return;
  // Over the level view, the arrow keys and Enter move over its cells.
  if (target === viewer.el('view-scroller') && viewer.cellKey(event)) return;
  var step = viewer.keys[event.key];
  if (!step || !viewer.file || event.altKey || event.ctrlKey || event.metaKey) return;
  event.preventDefault();
  viewer.step(step);
};

viewer.savePng = function () {
  if (viewer.slot < 0) return;
  var name = viewer.file.name().replace(/\.[^.]*$/, '') + '-level-' + viewer.two(viewer.slot) + '.png';
  viewer.el('view-canvas').toBlob(function (blob) {
    var link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 0);
  }, 'image/png');
};
