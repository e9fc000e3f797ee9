// Picking a word: a click on a cell of the level view, or Enter on the cell
// the arrow keys moved to, picks the word it holds in the plane chosen.
// Every cell of the level that holds it is marked over the picture, and the
// pick's line says how many hold it here and in the whole file. The pick
// stays while other levels are shown, until Escape, another plane chosen or
// another file opened.
viewer.picked = null;  // {plane, value}, or null
viewer.marks = null;   // the level's cells holding it, one byte a cell, or null
viewer.cursor = null;  // the cell the arrow keys are on, {x, y}, or null

viewer.planeLetters = ['W', 'S', 'I'];
// Over the dimmed picture, whatever the palette's colours.
viewer.markColour = '#ffd400';

viewer.thousands = function (n) {
  return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
};

viewer.pickAt = function (cell) {
  var plane = Number(viewer.el('pick-plane').value);
  var value = viewer.file.wordAt(viewer.slot, plane, cell.x, cell.y);
  if (value < 0) {
    viewer.clearPick();
    viewer.el('pick').textContent = viewer.planeLetters[plane] +
      ': this level\'s plane cannot be read; nothing is picked.';
    return;
  }
  viewer.picked = { plane: plane, value: value };
  viewer.showPick();
};

viewer.pickText = function (picked, found) {
  var here = found.readable
    ? viewer.thousands(found.level) + ' cell' + (found.level === 1 ? '' : 's') + ' in this level'
    : 'this level\'s plane cannot be read (' + found.fault + ')';
  return viewer.planeLetters[picked.plane] + ' ' + viewer.hex(picked.value, 4) + ': ' + here + ', ' +
    viewer.thousands(found.file) + ' in the file';
};

// The pick marked and counted in the level shown; the marks drawn again
// (the picture's size may have changed).
viewer.showPick = function () {
  if (viewer.slot < 0) return;
  viewer.marks = null;
  if (viewer.picked) {
    var found = viewer.file.pick(viewer.slot, viewer.picked.plane, viewer.picked.value);
    // The marks live in the module's memory until the next pick: copied here.
    viewer.marks = new Uint8Array(found.cells);
    viewer.el('pick').textContent = viewer.pickText(viewer.picked, found);
  }
  viewer.drawMarks();
};

viewer.clearPick = function () {
  viewer.picked = null;
  viewer.marks = null;
  viewer.el('pick').textContent = '';
  viewer.drawMarks();
};

// A frame of width w inside the square of side s at (x, y).
viewer.frame = function (context, x, y, s, w) {
  context.fillRect(x, y, s, w);
  context.fillRect(x, y + s - w, s, w);
  context.fillRect(x, y + w, w, s - 2 * w);
  context.fillRect(x + s - w, y + w, w, s - 2 * w);
};

// Over the picture, at its size in pixels: the cells not picked dimmed, the
// picked ones framed (filled when too small to frame), and the keyboard's
// cursor while the picture has the focus.
viewer.drawMarks = function () {
  var canvas = viewer.el('view-canvas');
  var overlay = viewer.el('view-marks');
  overlay.width = canvas.width;  // which also clears it
  overlay.height = canvas.height;
  var context = overlay.getContext('2d');
  var s = canvas.width / 128;
  var w = Math.max(1, Math.floor(s / 4));
  if (viewer.marks) {
    context.fillStyle = 'rgba(0, 0, 0, 0.6)';
    context.fillRect(0, 0, overlay.width, overlay.height);
    context.fillStyle = viewer.markColour;
    for (var i = 0; i < viewer.marks.length; ++i) {
      if (!viewer.marks[i]) continue;
      var x = (i % 128) * s, y = Math.floor(i / 128) * s;
      context.clearRect(x, y, s, s);
      if (s >= 3) viewer.frame(context, x, y, s, w);
      else context.fillRect(x, y, s, s);
    }
  }
  if (viewer.cursor && document.activeElement === viewer.el('view-scroller')) {
    var cx = viewer.cursor.x * s, cy = viewer.cursor.y * s;
    context.fillStyle = '#000';
    viewer.frame(context, cx - 2 * w, cy - 2 * w, s + 4 * w, w);
    context.fillStyle = '#fff';
    viewer.frame(context, cx - w, cy - w, s + 2 * w, w);
  }
};

viewer.onPictureClick = function (event) {
  if (viewer.slot < 0) return;
  var cell = viewer.cellAt(event);
  if (!cell) return;
  viewer.cursor = cell;
  viewer.readCell(cell);
  viewer.pickAt(cell);
};

// Focused, the picture shows its cursor and reads its cell: the cell
// pressed on, where the cursor was, or the first cell.
viewer.onPictureFocus = function () {
  if (viewer.slot < 0) return;
  viewer.cursor = viewer.cursor || { x: 0, y: 0 };
  viewer.readCell(viewer.cursor);
  viewer.drawMarks();
};

// Before the focus that a press gives the picture.
viewer.onPicturePress = function (event) {
  var cell = viewer.slot < 0 ? null : viewer.cellAt(event);
  if (cell) viewer.cursor = cell;
};

viewer.cellMoves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

// A key on the focused picture: the arrows move the cursor (eight cells
// with Shift), Enter and Space pick its cell.
// True when the key was the picture's.
viewer.cellKey = function (event) {
  var move = viewer.cellMoves[event.key];
  if (viewer.slot < 0 || event.altKey || event.ctrlKey || event.metaKey) return false;
  if (!move && event.key !== 'Enter' && event.key !== ' ') return false;
  event.preventDefault();
  var step = event.shiftKey ? 8 : 1;
  var clamp = function (n) { return Math.min(127, Math.max(0, n)); };
  if (!viewer.cursor) viewer.cursor = { x: 0, y: 0 };
  if (move) viewer.cursor = { x: clamp(viewer.cursor.x + move[0] * step), y: clamp(viewer.cursor.y + move[1] * step) };
  viewer.readCell(viewer.cursor);
  if (move) viewer.drawMarks();
  else viewer.pickAt(viewer.cursor);
  viewer.scrollToCursor();
  return true;
};

// Keeps the cursor's cell inside the picture's box when it scrolls.
viewer.scrollToCursor = function () {
  var scroller = viewer.el('view-scroller');
  var side = viewer.el('view-canvas').getBoundingClientRect().width / 128;
  var into = function (at, scrolled, room) {
    if (at < scrolled) return at;
    return at + side > scrolled + room ? at + side - room : scrolled;
  };
  scroller.scrollLeft = into(viewer.cursor.x * side, scroller.scrollLeft, scroller.clientWidth);
  scroller.scrollTop = into(viewer.cursor.y * side, scroller.scrollTop, scroller.clientHeight);
};
