// The WebAssembly module's life: one is started with the page, and when one
// fails (an abort, memory exhausted, an access out of bounds) the page says
// so, lets go of everything that lived in it and starts a fresh one, so that
// the next file opens as on a page just loaded.
viewer.start = function () {
  document.documentElement.dataset.ready = 'false';
  viewer.ready = makeViewerModule().then(function (module) {
    viewer.module = module;
    viewer.palette = new module.Palette();
    // The page's root says that its module has started and its controls work.
    document.documentElement.dataset.ready = 'true';
    return module;
  });
  return viewer.ready;
};

// Runs fn, which calls into the module; if the module fails in it, gives
// undefined once the page has started a fresh one.
viewer.guard = function (what, fn) {
  var module = viewer.module;
  try {
    return fn();
  } catch (error) {
    if (viewer.module === module) viewer.failed(what, error);
    return undefined;
  }
};

viewer.failed = function (what, error) {
  // "Aborted(why). Build with ..." is emscripten's; "memory access out of
  // bounds" and the like are WebAssembly's own.
  var reason = String((error && error.message) || error).replace(/\. Build with .*$/, '')
    .replace(/^Aborted\((.*)\)$/, function (all, why) { return why ? 'it aborted: ' + why : 'it aborted'; });
  viewer.module = null;
  viewer.file = viewer.compared = viewer.differences = viewer.palette = null;
  viewer.levels = [];
  viewer.thumbnailPlaces = null;
  viewer.closeView();
  ['thumbnails', 'table-place', 'compare-result', 'intro'].forEach(function (id) { viewer.el(id).textContent = ''; });
  delete viewer.el('thumbnails').dataset.drawn;
  ['role', 'aria-label', 'tabindex', 'aria-busy'].forEach(function (a) { viewer.el('table-place').removeAttribute(a); });
  ['open-file', 'compare-file', 'palette-file'].forEach(function (id) { viewer.el(id).value = ''; });
  viewer.el('compare-file').disabled = true;
  viewer.el('open-name').textContent = 'No file open';
  viewer.el('compare-name').textContent = 'No file compared';
  viewer.paletteNames = [];
  viewer.showPaletteNames();
  viewer.el('drop-area').hidden = false;
  // What the earlier messages spoke of is gone with the module.
  viewer.messages = {};
  viewer.showMessage('The viewer failed while ' + what + ' (' + reason + ') and has started afresh, with the ' +
    'built-in colours: open the level file again.', 'file');
  viewer.start();
};

// What fails outside a guard (drawing a level, its readout) ends here: an
// error of WebAssembly's own is the module's.
viewer.moduleFailure = function (error) {
  return error instanceof WebAssembly.RuntimeError || error instanceof RangeError;
};
window.addEventListener('error', function (e) {
  if (viewer.module && viewer.moduleFailure(e.error)) viewer.failed('showing a level', e.error);
});
window.addEventListener('unhandledrejection', function (e) {
  if (viewer.module && viewer.moduleFailure(e.reason)) viewer.failed('showing a level', e.reason);
});

viewer.wire();
viewer.start();
