// Opening files: the page reads of a picked file only what the C++ side
// asks for, a slice at a time, and puts it in the module's memory file
// system, where the C++ side reads it; what comes back is plain data the
// page shows. The page itself knows nothing of the format.
var viewer = {
  module: null,      // the WebAssembly module at work, or null while one starts
  ready: null,       // a promise of it
  file: null,        // the LevelFile open, or null
  levels: [],        // its used levels, as the C++ side describes them
  compared: null,    // the LevelFile compared with, or null
  differences: null, // slot -> what differs, from the C++ side
  palette: null,     // the Palette in use
  slot: -1,          // the level in the level view, or -1
  messages: {},      // what each message speaks of -> its text
  paletteNames: [],  // the palette files loaded, in order
};

viewer.el = function (id) { return document.getElementById(id); };
viewer.two = function (n) { return (n < 10 ? '0' : '') + n; };

// A message speaks of one thing, and goes when that thing goes or is tried
// again: 'file' the open file, 'opening' a file that could not be opened,
// 'compare' a file that could not be compared with, 'palette' a palette
// that could not be used, 'level' a level asked for that is not there.
// An empty text takes the message away.
viewer.messageOrder = ['file', 'opening', 'compare', 'palette', 'level'];

viewer.showMessage = function (text, about) {
  if (text) viewer.messages[about] = text;
  else delete viewer.messages[about];
  var place = viewer.el('message');
  place.textContent = '';
  viewer.messageOrder.forEach(function (a) {
    if (!viewer.messages[a]) return;
    var p = document.createElement('p');
    p.textContent = viewer.messages[a];
    place.appendChild(p);
  });
};

// Reads the stretches [{start, length}] of blob into pieces, one slice
// each: nothing else of the file is read.
viewer.readSlices = function (blob, extents, pieces) {
  return Promise.all(extents.map(function (e) {
    return blob.slice(e.start, e.start + e.length).arrayBuffer().then(function (buffer) {
      pieces.push({ start: e.start, bytes: new Uint8Array(buffer) });
    });
  }));
};

// Puts at path a file of size bytes whose contents are the pieces read so
// far (more may be added): a read inside one gives its bytes, up to its
// end; a read anywhere else fails, so that nothing unread passes for data.
viewer.placeFile = function (path, size, pieces) {
  var module = viewer.module;
  var FS = module.FS;
  try { FS.unlink(path); } catch (e) { /* not there yet */ }
  FS.writeFile(path, new Uint8Array(0));
  var node = FS.lookupPath(path).node;
  node.usedBytes = size;
  node.stream_ops = Object.assign({}, node.stream_ops, {
    read: function (stream, buffer, offset, length, position) {
      if (position >= size) return 0;
      for (var i = 0; i < pieces.length; ++i) {
        var piece = pieces[i];
        var at = position - piece.start;
        if (at < 0 || at >= piece.bytes.length) continue;
        var n = Math.min(length, piece.bytes.length - at);
        buffer.set(piece.bytes.subarray(at, at + n), offset);
        return n;
      }
      throw new FS.ErrnoError(module.EIO);
    },
  });
};

// Reads a level file the user picked: its header, then the planes the C++
// side finds in it; calls done with the LevelFile made of them, or shows
// why there is none (a message about `about`) and calls done(null).
// Nothing is called when the module failed meanwhile.
viewer.readInto = function (blob, path, about, done) {
  var module = viewer.module;
  var refused = module.levelFileRefusal(blob.size, blob.name);
  if (refused) { viewer.showMessage(refused, about); done(null); return; }
  var pieces = [];
  var unreadable = function (error) {
    if (viewer.module !== module) return;
    viewer.showMessage(blob.name + ' could not be read' + (error && error.message ? ' (' + error.message + ')' : '') + '.', about);
    done(null);
  };
  viewer.readSlices(blob, [{ start: 0, length: module.headerLength(blob.size) }], pieces).then(function () {
    if (viewer.module !== module) return;
    var extents = viewer.guard('reading ' + blob.name, function () {
      viewer.placeFile(path, blob.size, pieces);
      var file = new module.LevelFile(path, blob.name);
      if (file.ok()) return { file: file, extents: file.planeExtents() };
      viewer.showMessage(file.message(), about);
      file.delete();
      module.FS.unlink(path);
      done(null);
      return null;
    });
    if (!extents) return;
    viewer.readSlices(blob, extents.extents, pieces).then(function () {
      if (viewer.module === module) viewer.guard('showing ' + blob.name, function () { done(extents.file); });
    }, function (error) {
      if (viewer.module === module) extents.file.delete();
      unreadable(error);
    });
  }, unreadable);
};

viewer.openFile = function (blob) {
  viewer.readInto(blob, '/level-file', 'opening', function (file) {
    if (!file) return;
    viewer.showMessage('', 'opening');
    viewer.clearCompare();
    if (viewer.file) viewer.file.delete();
    viewer.file = file;
    // The levels' records and their thumbnails, from one reading of each.
    var overview = file.overview(viewer.planes(), viewer.palette);
    viewer.levels = overview.levels;
    viewer.showMessage(viewer.problemsMessage(blob.name), 'file');
    viewer.el('open-name').textContent = blob.name;
    viewer.el('drop-area').hidden = true;
    viewer.el('intro').textContent = blob.name + ': ' + viewer.levels.length + ' used level' +
      (viewer.levels.length === 1 ? '' : 's') + '.';
    viewer.el('compare-file').disabled = false;
    viewer.showTable();
    viewer.showThumbnails(overview);
    viewer.closeView();
    viewer.openFromHash();
  });
};

// What the sanity checks found, named with the file; empty when nothing.
viewer.problemsMessage = function (name) {
  if (!viewer.levels.length) return name + ' holds no used level.';
  var found = [];
  viewer.levels.forEach(function (level) {
    level.problems.forEach(function (p) {
      found.push('level ' + viewer.two(level.slot) + ', plane ' + p.plane + ': ' + p.id + ' (' + p.words + ')');
    });
  });
  return found.length ? name + ' is damaged: ' + found.join('; ') + '. The other planes and levels are shown.' : '';
};

viewer.clearCompare = function () {
  if (viewer.compared) viewer.compared.delete();
  if (viewer.file) viewer.file.forgetComparison();
  viewer.compared = null;
  viewer.differences = null;
  viewer.el('compare-result').textContent = '';
  viewer.el('compare-file').value = '';
  viewer.el('compare-name').textContent = 'No file compared';
  viewer.showMessage('', 'compare');
};

viewer.openCompare = function (blob) {
  if (!viewer.file) return;
  // The earlier comparison goes whatever this one gives: a failed compare
  // leaves its message, not the old list and frames beside it.
  viewer.clearCompare();
  viewer.readInto(blob, '/compared-file', 'compare', function (file) {
    if (!file) { viewer.redrawAll(); return; }
    viewer.compared = file;
    viewer.el('compare-name').textContent = blob.name;
    viewer.showDifferences(blob.name);
  });
};

// A palette file is read whole, so only one of bounded size.
viewer.openPalette = function (blob) {
  var module = viewer.module;
  var refused = module.paletteSizeRefusal(blob.size, blob.name);
  if (refused) { viewer.showMessage(refused, 'palette'); return; }
  blob.text().then(function (text) {
    if (viewer.module !== module) return;
    viewer.guard('reading ' + blob.name, function () {
      var problem = viewer.palette.load(text, blob.name);
      viewer.showMessage(problem, 'palette');
      if (problem) return;
      viewer.paletteNames.push(blob.name);
      viewer.showPaletteNames();
      viewer.redrawAll();
    });
  }, function (error) {
    viewer.showMessage(blob.name + ' could not be read' + (error && error.message ? ' (' + error.message + ')' : '') + '.', 'palette');
  });
};

viewer.showPaletteNames = function () {
  viewer.el('palette-name').textContent = ['Built-in colours'].concat(viewer.paletteNames).join(', ');
};

viewer.cellText = function (value) {
  var td = document.createElement('td');
  td.textContent = value;
  return td;
};

viewer.hex = function (n, digits) {
  return '0x' + (n >>> 0).toString(16).padStart(digits, '0');
};

viewer.showTable = function () {
  var table = document.createElement('table');
  var caption = table.createCaption();
  caption.textContent = 'Used levels';
  var head = table.createTHead().insertRow();
  var columns = ['Slot', 'Name', 'CRC', 'RLEW tag', 'Specials'];
  ['W', 'S', 'I'].forEach(function (p) {
    columns.push(p + ' start', p + ' stored length', p + ' compressed');
  });
  columns.push('Problems');
  columns.forEach(function (c) {
    var th = document.createElement('th');
    th.scope = 'col';
    th.textContent = c;
    head.appendChild(th);
  });
  var body = table.createTBody();
  var place = viewer.el('table-place');
  place.textContent = '';
  place.appendChild(table);
  // Its own box scrolls sideways, and a keyboard can scroll it.
  place.setAttribute('role', 'region');
  place.setAttribute('aria-label', 'Used levels table');
  place.tabIndex = 0;
  // The rows follow the frame that shows the thumbnails above them: a
  // hundred rows take longer to lay out than all the thumbnails.
  var levels = viewer.levels;
  place.setAttribute('aria-busy', 'true');
  viewer.afterFrame(function () {
    if (viewer.levels !== levels) return;  // another file open, or none
    var rows = document.createDocumentFragment();
    levels.forEach(function (level) { rows.appendChild(viewer.tableRow(level)); });
    body.appendChild(rows);
    place.removeAttribute('aria-busy');
  });
};

// Runs fn once, after the frame that shows what the page holds now has been
// made; a moment later when the page makes no frames (it is hidden).
viewer.afterFrame = function (fn) {
  var ran = false;
  var once = function () {
    if (ran) return;
    ran = true;
    fn();
  };
  requestAnimationFrame(function () { setTimeout(once, 0); });
  setTimeout(once, 100);
};

viewer.tableRow = function (level) {
  var row = document.createElement('tr');
  row.appendChild(viewer.cellText(viewer.two(level.slot)));
  row.appendChild(viewer.cellText(level.name));
  row.appendChild(viewer.cellText(viewer.hex(level.crc, 8)));
  row.appendChild(viewer.cellText(viewer.hex(level.rlewTag, 8)));
  row.appendChild(viewer.cellText(viewer.hex(level.specials, 8)));
  level.planes.forEach(function (plane) {
    row.appendChild(viewer.cellText(String(plane.start)));
    row.appendChild(viewer.cellText(String(plane.length)));
    row.appendChild(viewer.cellText(plane.compressed ? 'yes' : 'no'));
  });
  row.appendChild(viewer.cellText(level.problems.map(function (p) {
    return p.plane + ': ' + p.id;
  }).join(', ')));
  for (var i = 2; i < row.cells.length - 1; ++i) row.cells[i].className = 'number';
  return row;
};
