// MAVORN level files (.MVL, .MVC, .MVR) opened and saved in Tiled.
//
// Everything about the files is mvlmap's: it picks the level, exports it
// into its cache, imports a saved map back with its checks, and says why
// when it cannot. This script only runs it and hands the maps it makes to
// Tiled's own JSON format. `mvlmap tiled-install` writes it with the path
// of the mvlmap that installed it.
var mvlmap = "@MVLMAP@";
// The copy that `cmake --install` or a package puts into share/mavpack/tiled/
// names none: it runs the mvlmap installed beside it, found from where this
// script is (through links to it), so that it holds under any prefix,
// DESTDIR or package.
if (mvlmap === "")
  mvlmap = FileInfo.cleanPath(FileInfo.path(FileInfo.canonicalPath(__filename)) + "/@MVLMAP_FROM_SCRIPT@");

// Runs mvlmap with args and gives its output; its message as the error
// when it fails, so that the editor shows it and `tiled --export-map`
// exits with it.
function runMvlmap(args) {
  var p = new Process();
  var status = p.exec(mvlmap, args, false);
  var out = p.readStdOut();
  var err = p.readStdErr().trim();
  if (status !== 0) {
    if (status < 0) throw new Error(mvlmap + ": cannot be run; run `mvlmap tiled-install` again");
    throw new Error(err !== "" ? err : mvlmap + " " + args[0] + ": failed with exit status " + status);
  }
  if (err !== "") tiled.log(err);
  return out.trim();
}

// Only the editor has a map editor, and only it can answer a question;
// a headless read (`tiled --export-map`) never waits for one.
function levelArgs(fileName) {
  if (!tiled.mapEditor) return [];
  var used = runMvlmap(["tiled-read", "--choices", fileName]);
  if (used === "") return [];
  var slots = used.split(" ");
  var answer = tiled.prompt("Level of " + FileInfo.fileName(fileName) + " to open (used: " + slots.join(", ") + ")",
                            slots[0], "MAVORN level");
  if (answer === undefined || answer === null || String(answer).trim() === "")
    throw new Error(fileName + ": no level chosen");
  return ["-l", String(answer).trim()];
}

var levelFormat = {
  name: "MAVORN level file",

  read: function (fileName) {
    var map = runMvlmap(["tiled-read", fileName].concat(levelArgs(fileName)));
    var level;
    try {
      level = tiled.mapFormat("json").read(map);
    } finally {
      runMvlmap(["tiled-read", "--done", map]);
    }
    return level;
  },

  // A failed save returns its reason: the editor shows it, and it is
  // printed for `tiled --export-map`, which says only that it failed.
  write: function (map, fileName) {
    try {
      var saved = runMvlmap(["tiled-write", fileName]);
      var error = tiled.mapFormat("json").write(map, saved);
      if (error) {
        runMvlmap(["tiled-read", "--done", saved]);
        throw new Error(fileName + ": not changed: " + error);
      }
      runMvlmap(["tiled-write", fileName, saved]);
    } catch (e) {
      print(e.message);
      return e.message;
    }
  },
};

// `tiled --export-map` picks the format whose short name is the target's
// ending, in any case: one registration for each kind of level file.
["MVL", "MVC", "MVR"].forEach(function (ending) {
  var format = Object.assign({ extension: ending }, levelFormat);
  tiled.registerMapFormat(ending.toLowerCase(), format);
});
