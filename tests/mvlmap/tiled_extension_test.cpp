// The Tiled extension with the real Tiled, headless: installed by mvlmap,
// it opens levels as `mvlmap export` makes them and saves maps back through
// `mvlmap import`, and every refusal reaches Tiled's exit status and output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <dirent.h>
#include <signal.h>

#include <thread>

#include <pugixml.hpp>

#include "import_fixture.hpp"
#include "run_tool.hpp"
#include "tiled_fixture.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

using json = nlohmann::json;
using levelgen::plane_kind;

// Gives each test a directory with its own home, into which SetUp installs the extension. Tiled
// and mvlmap then run with the same environment and working directory, so they share settings and
// cache, and plain names such as E1.MVL mean the same file to both.
class TiledExtension : public real_tiled_test {
 protected:
  void SetUp() override {
    real_tiled_test::SetUp();
    // A skip or a fatal failure in the base's SetUp only returns from that function, so it has to
    // be asked for here before anything else runs.
    if (IsSkipped() || HasFatalFailure()) return;
    const run_result r = run_mvlmap({"tiled-install"}, dir_.path(), output_to::pipe, env());
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // A home of the test's own: Tiled's settings and extensions, mvlmap's cache.
  std::vector<std::string> env(const std::vector<std::string>& more = {}) const {
    // The cache that cached_maps reads is home/cache/mavpack, which follows from XDG_CACHE_HOME.
    // The offscreen platform lets Qt run without a display.
    std::vector<std::string> e = {"HOME=" + file("home"), "XDG_CONFIG_HOME=" + file("home/config"),
                                  "XDG_CACHE_HOME=" + file("home/cache"), "QT_QPA_PLATFORM=offscreen"};
    e.insert(e.end(), more.begin(), more.end());
    return e;
  }

  // Runs Tiled to its end. Its error output is joined to its standard output, so the tests look
  // for refusals in out, and a Tiled that hangs is given up after two minutes.
  child_result tiled(const std::vector<std::string>& args, const std::vector<std::string>& more = {}) {
    child_command c;
    c.argv = {"tiled"};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.cwd = dir_.path();
    c.env = env(more);
    c.err = sink::with_stdout;
    c.timeout = std::chrono::minutes(2);
    return run_child(c);
  }

  run_result mvlmap(const std::vector<std::string>& args) {
    return run_mvlmap(args, dir_.path(), output_to::pipe, env());
  }

  // A map that cannot be read fails the test through EXPECT, but m is returned all the same, so
  // further mismatches may follow from that first failure.
  imported_map map_of(const std::string& name) {
    imported_map m;
    std::string err;
    EXPECT_TRUE(read_tiled_map(file(name), &m, &err)) << err;
    return m;
  }

  // What the cache holds besides tileset pictures: nothing, once a read
  // or a save is over.
  std::vector<std::string> cached_maps() {
    // Counts names that end in .tmj. A cache directory that does not exist gives an empty list,
    // just like one that holds pictures alone.
    std::vector<std::string> names;
    if (DIR* d = opendir(file("home/cache/mavpack").c_str())) {
      while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tmj") == 0) names.push_back(n);
      }
      closedir(d);
    }
    return names;
  }
};

// Compares what the maps mean, the words of each plane and the level's properties, and not how
// either file spells them. A map written by Tiled can thus be held against one written by mvlmap.
void expect_same_map(const imported_map& got, const imported_map& want) {
  for (int p = 0; p < num_planes; ++p) EXPECT_EQ(got.planes[p], want.planes[p]) << "plane " << p;
  const map_properties& g = got.properties;
  const map_properties& w = want.properties;
  EXPECT_EQ(g.slot, w.slot);
  EXPECT_EQ(g.name, w.name);
  EXPECT_EQ(g.name_bytes, w.name_bytes);
  EXPECT_EQ(g.RLEWtag, w.RLEWtag);
  EXPECT_EQ(g.MapSpecials, w.MapSpecials);
  EXPECT_EQ(g.CRC, w.CRC);
}

// A level of `mvlmap info`'s listing without where its planes start, which
// moves when a level before it is stored anew.
json record_of(const json& info, int slot) {
  // The level is copied, so that erasing the starts leaves the caller's listing whole. A slot that
  // is not listed gives null.
  for (json level : info["levels"])
    if (level["slot"] == slot) {
      for (json& p : level["planes"]) p.erase("start");
      return level;
    }
  return nullptr;
}

// Asks Tiled itself for its formats before and after, so the test covers that the script is loaded
// and not merely that the file is there.
TEST_F(TiledExtension, InstallsForTiledAndUninstalls) {
  const child_result listed = tiled({"--export-formats"});
  ASSERT_EQ(listed.status, 0) << listed.out;
  // Each format is looked for as a whole line, with the space before it and the newlines around
  // it, so that a longer name containing mvl does not count.
  for (const char* f : {"\n mvl\n", "\n mvc\n", "\n mvr\n"})
    EXPECT_NE(listed.out.find(f), std::string::npos) << listed.out;

  // The extension calls this very mvlmap, by its absolute path.
  const std::string installed = file("home/config/tiled/extensions/mavorn.js");
  // realpath writes up to PATH_MAX bytes into the buffer it is given.
  char self[PATH_MAX];
  ASSERT_NE(realpath(MVLMAP_BIN, self), nullptr);
  EXPECT_NE(slurp(installed).find("var mvlmap = \"" + std::string(self) + "\";"), std::string::npos);
  const run_result shown = mvlmap({"tiled-install", "--print"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // The printed form is the path of the script, an empty line, and then the script exactly as
  // installed.
  EXPECT_EQ(shown.out, installed + "\n\n" + slurp(installed));

  ASSERT_EQ(mvlmap({"tiled-install", "--uninstall"}).status, 0);
  struct stat st {};
  EXPECT_NE(stat(installed.c_str(), &st), 0);
  const child_result gone = tiled({"--export-formats"});
  EXPECT_EQ(gone.out.find("\n mvl\n"), std::string::npos) << gone.out;
}

// For raw and compressed files alike, a level opened through Tiled must equal the one that mvlmap
// export writes directly. The level file must be unchanged after all the reads.
TEST_F(TiledExtension, OpensEveryLevelAsExportMakesIt) {
  for (const bool compressed : {false, true}) {
    const bytes original = build_file(round_trip_fixture(plane_kind::map, 0x500, compressed));
    write_file(file("E1.MVL"), original);
    // Slot 0 is the first used level, which a read without MAVORN_LEVEL opens.
    for (const std::string slot : {"0", "2", "4", ""}) {
      SCOPED_TRACE(std::string(compressed ? "compressed" : "raw") + ", MAVORN_LEVEL=" + slot);
      // An empty slot leaves MAVORN_LEVEL out of the added variables instead of setting it to
      // nothing; the reference is then exported from level 0.
      const child_result t =
          tiled({"--export-map", "E1.MVL", "out.tmj"},
                slot.empty() ? std::vector<std::string>{} : std::vector<std::string>{"MAVORN_LEVEL=" + slot});
      ASSERT_EQ(t.status, 0) << t.out;
      const run_result e = mvlmap({"export", "E1.MVL", "-l", slot.empty() ? "0" : slot, "-o", "ref.tmj"});
      ASSERT_EQ(e.status, 0) << e.err;
      expect_same_map(map_of("out.tmj"), map_of("ref.tmj"));
      EXPECT_EQ(cached_maps(), std::vector<std::string>{});
    }
    EXPECT_EQ(read_file(file("E1.MVL")), original);
  }
}

// Takes the reason from mvlmap export and looks for it in Tiled's output, so the wording is not
// repeated here and may change freely, as long as both say the same.
TEST_F(TiledExtension, AnOpenThatFailsSaysWhy) {
  fixture f = round_trip_fixture(plane_kind::map, 0x500, true);
  f.levels[1].force[1] = true;  // slot 2's plane S runs past the end
  // The start is far beyond the file, and start plus length is 0x80000000, one more than a signed
  // 32-bit number can hold.
  f.levels[1].start[1] = 0x7FFFFF00;
  f.levels[1].length[1] = 0x100;
  write_file(file("E1.MVL"), build_file(f));
  for (const char* slot : {"2", "3", "100"}) {
    SCOPED_TRACE(slot);
    const run_result e = mvlmap({"export", "E1.MVL", "-l", slot, "-o", "ref.tmj"});
    ASSERT_NE(e.status, 0);
    ASSERT_EQ(e.err.rfind("mvlmap: ", 0), 0u) << e.err;
    // Cuts off the 8 characters of "mvlmap: " and keeps the rest of the first line.
    const std::string reason = e.err.substr(8, e.err.find('\n') - 8);
    const child_result t = tiled({"--export-map", "E1.MVL", "out.tmj"}, {std::string("MAVORN_LEVEL=") + slot});
    EXPECT_NE(t.status, 0);
    // For slot 100 the message has to name the variable instead. The comparison goes through
    // std::string, as two char pointers would be compared by address.
    EXPECT_NE(t.out.find(slot == std::string("100") ? "MAVORN_LEVEL" : reason), std::string::npos)
        << "wanted: " << reason << "\nTiled said: " << t.out;
    EXPECT_EQ(cached_maps(), std::vector<std::string>{});
  }
}

// Saves the level of slot 2 twice, first unchanged and then with one cell painted, and checks
// after the second save what changed and what did not: the cell, the other levels, their records,
// the trailing bytes and the backup.
TEST_F(TiledExtension, ASaveLandsInItsSlotAndNothingElse) {
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "raw");
    const fixture f = round_trip_fixture(plane_kind::map, 0xABCD, compressed);
    const bytes original = build_file(f);
    write_file(file("E1.MVL"), original);
    // The round before left a backup of its own file; without this the check of E1.bak could meet
    // the wrong one.
    std::remove(file("E1.bak").c_str());

    // Opened and saved unchanged, the file is what it was, byte for byte.
    ASSERT_EQ(tiled({"--export-map", "E1.MVL", "out.tmj"}, {"MAVORN_LEVEL=2"}).status, 0);
    const child_result same = tiled({"--export-map", "out.tmj", "E1.MVL"});
    ASSERT_EQ(same.status, 0) << same.out;
    EXPECT_EQ(read_file(file("E1.MVL")), original);

    // One cell painted in Tiled's XML, saved into the level file.
    json m = load_json(file("out.tmj"));
    // The new word is made of the two bytes at offset 600 of the first level's plane W.
    // gid_of_word then gives the number by which the map calls that word's tile.
    const std::uint16_t other = get16(f.levels[0].planes[0], 2 * 300);
    set_cell(m, 0, 5, 6, gid_of_word(m, other));
    save_json(file("edited.tmj"), m);
    // The edited map passes through Tiled's own XML writer first, so the save below starts from a
    // .tmx and not from the JSON written here.
    ASSERT_EQ(tiled({"--export-map", "tmx", "edited.tmj", "edited.tmx"}).status, 0);
    const child_result saved = tiled({"--export-map", "edited.tmx", "E1.MVL"});
    ASSERT_EQ(saved.status, 0) << saved.out;
    EXPECT_EQ(read_file(file("E1.bak")), original);

    ASSERT_EQ(mvlmap({"export", "E1.MVL", "-l", "2", "-o", "back.tmj"}).status, 0);
    imported_map want = map_of("out.tmj");
    // Cell x 5 of row 6, the one set above, at index 6 * 128 + 5 = 773. The rest of the expected
    // map is as Tiled opened it.
    want.planes[0][6 * 128 + 5] = other;
    expect_same_map(map_of("back.tmj"), want);
    // The other levels, and the bytes after the last plane, as they were.
    for (const char* slot : {"0", "4"}) {
      ASSERT_EQ(mvlmap({"export", "E1.MVL", "-l", slot, "-o", "now.tmj"}).status, 0);
      ASSERT_EQ(mvlmap({"export", "E1.bak", "-l", slot, "-o", "was.tmj"}).status, 0);
      SCOPED_TRACE(std::string("level ") + slot);
      expect_same_map(map_of("now.tmj"), map_of("was.tmj"));
    }
    const json now = json::parse(mvlmap({"info", "E1.MVL"}).out);
    const json was = json::parse(mvlmap({"info", "E1.bak"}).out);
    // The maps above show that the other levels read the same; the records show that they are also
    // listed the same, apart from where their planes start.
    for (int slot : {0, 4}) EXPECT_EQ(record_of(now, slot), record_of(was, slot)) << "level " << slot;
    const bytes after = read_file(file("E1.MVL"));
    // Must hold before the next line, which steps back from the end by the length of the trailing
    // data.
    ASSERT_GE(after.size(), f.trailing.size());
    EXPECT_EQ(bytes(after.end() - static_cast<std::ptrdiff_t>(f.trailing.size()), after.end()), f.trailing);
    EXPECT_EQ(cached_maps(), std::vector<std::string>{});
  }
}

// No slot is named for the save: the map carries it as a property from the level it was read from,
// so the new file must have its level in slot 4.
TEST_F(TiledExtension, ASaveIntoANewFileMakesIt) {
  write_file(file("E1.MVL"), build_file(round_trip_fixture(plane_kind::noise, 0x500, true)));
  ASSERT_EQ(tiled({"--export-map", "E1.MVL", "out.tmj"}, {"MAVORN_LEVEL=4"}).status, 0);
  const child_result t = tiled({"--export-map", "out.tmj", "new.mvr"});
  ASSERT_EQ(t.status, 0) << t.out;
  ASSERT_EQ(mvlmap({"export", "new.mvr", "-l", "4", "-o", "back.tmj"}).status, 0);
  expect_same_map(map_of("back.tmj"), map_of("out.tmj"));
  struct stat st {};
  EXPECT_NE(stat(file("new.bak").c_str(), &st), 0) << "a new file keeps no backup";
}

// Each edit spoils a map that was good, and saves it both over an existing file and to a name that
// does not exist. Tiled must fail with the reason, and neither a changed file, a backup nor a new
// file may be left.
TEST_F(TiledExtension, AHostileMapChangesNothing) {
  const bytes original = build_file(round_trip_fixture(plane_kind::map, 0xABCD, true));
  write_file(file("E1.MVL"), original);
  ASSERT_EQ(tiled({"--export-map", "E1.MVL", "out.tmj"}, {"MAVORN_LEVEL=2"}).status, 0);
  // The edits are plain function pointers, so the lambdas in the table may not capture anything.
  struct hostile {
    const char* what;
    void (*edit)(json&);
    const char* reason;
  } cases[] = {
      {"a layer that is none of W, S and I", [](json& m) { layer_of(m, 1)["name"] = "X"; }, "none of W, S and I"},
      {"a slot past 99",
       [](json& m) {
         // Slots have two digits, and 100 is the first number past them.
         for (json& p : m["properties"])
           if (p["name"] == "mavorn.slot") p["value"] = 100;
       },
       "mavorn.slot"},
  };
  for (const hostile& c : cases) {
    SCOPED_TRACE(c.what);
    // Read anew for every case, so that each map has just the one fault.
    json m = load_json(file("out.tmj"));
    c.edit(m);
    save_json(file("hostile.tmj"), m);
    for (const char* target : {"E1.MVL", "absent.MVL"}) {
      const child_result t = tiled({"--export-map", "hostile.tmj", target});
      EXPECT_NE(t.status, 0);
      EXPECT_NE(t.out.find(c.reason), std::string::npos) << t.out;
    }
    EXPECT_EQ(read_file(file("E1.MVL")), original);
    struct stat st {};
    EXPECT_NE(stat(file("E1.bak").c_str(), &st), 0);
    EXPECT_NE(stat(file("absent.MVL").c_str(), &st), 0) << "a failed save makes no file";
    EXPECT_EQ(cached_maps(), std::vector<std::string>{});
  }
}

// A map that Tiled exports from a level file names the tileset picture of
// the cache: reads share one picture, and a cleanup a week later keeps it.
TEST_F(TiledExtension, AHeadlessExportKeepsItsTiles) {
  write_file(file("E1.MVL"), build_file(round_trip_fixture(plane_kind::map, 0xABCD, true)));
  ASSERT_EQ(tiled({"--export-map", "E1.MVL", "out.tmx"}, {"MAVORN_LEVEL=2"}).status, 0);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(file("out.tmx").c_str()));
  // pugixml gives an empty string when an element or attribute on the way is missing, and the
  // check of the path's start then fails with it.
  const std::string source = doc.child("map").child("tileset").child("image").attribute("source").value();
  ASSERT_EQ(source.rfind("home/cache/mavpack/", 0), 0u) << source;
  const std::string picture = file(source);
  // Kept from before the cleanup, so that the last check sees a picture that was replaced as well
  // as one that was removed.
  const bytes drawn = read_file(picture);
  auto pictures = [&] {
    std::vector<std::string> names;
    for (const std::string& n : list_dir(file("home/cache/mavpack")))
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0) names.push_back(n);
    return names;
  };
  ASSERT_EQ(tiled({"--export-map", "E1.MVL", "again.tmj"}, {"MAVORN_LEVEL=2"}).status, 0);
  EXPECT_EQ(pictures().size(), 1u) << "every read leaves a picture of its own";
  // Eight days, one more than the week after which the cleanup takes old maps. Both the access and
  // the modification time are set back.
  const std::time_t old = std::time(nullptr) - 8 * 24 * 3600;
  const timespec times[2] = {{old, 0}, {old, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, picture.c_str(), times, 0), 0);
  // This read is what sets off the cleanup. It opens another level, so the picture has to last
  // even when the level that out.tmx came from is not read again.
  ASSERT_EQ(tiled({"--export-map", "E1.MVL", "later.tmj"}, {"MAVORN_LEVEL=4"}).status, 0);
  ASSERT_TRUE(file_exists(picture)) << "the cleanup removed the picture that out.tmx names";
  EXPECT_EQ(read_file(picture), drawn);
}

// The editor, once: Tiled opens a level file given on its command line, a
// script of the test's paints one cell and saves, and the test ends Tiled by
// its process id once the file has changed (a script cannot make it quit).
TEST_F(TiledExtension, TheEditorOpensPaintsAndSaves) {
  const fixture f = round_trip_fixture(plane_kind::map, 0xABCD, true);
  const bytes original = build_file(f);
  write_file(file("E1.MVL"), original);
  ASSERT_EQ(mvlmap({"export", "E1.MVL", "-l", "2", "-o", "before.tmj"}).status, 0);
  // Lies beside the installed extension, where Tiled loads it at its start. Both signals may
  // report the same map, hence the flag that lets it paint only once.
  spit(file("home/config/tiled/extensions/paint.js"), R"js(
var painted = false;
function paint(asset) {
  if (painted || !asset || !asset.isTileMap) return;
  painted = true;
  // Tiles 3 and 4 are the words 3 and 4: one of them is new in the cell.
  var layer = asset.layerAt(0);
  var edit = layer.edit();
  edit.setTile(5, 6, asset.tilesets[0].tile(layer.cellAt(5, 6).tileId === 3 ? 4 : 3));
  edit.apply();
  tiled.trigger("Save");
}
tiled.assetOpened.connect(paint);
tiled.activeAssetChanged.connect(paint);
)js");

  child_command c;
  c.argv = {"tiled", "E1.MVL"};
  c.cwd = dir_.path();
  // Slot 2 must match the level exported before and after; the file name alone would open the
  // first used level.
  c.env = env({"MAVORN_LEVEL=2"});
  c.out = sink::file;
  c.out_path = file("tiled.out");
  c.err = sink::with_stdout;
  // Started without waiting, since the editor does not end by itself.
  child_process editor(c);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Looks at the file ten times a second until it differs or the minute is over; the check after
  // the loop tells which it was. A steady clock keeps the limit right when the system time is
  // changed.
  while (read_file(file("E1.MVL")) == original && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(kill(editor.pid(), SIGKILL), 0);
  // The exit status is not checked, as the editor was killed. Waiting for it first lets the
  // message below carry its output.
  const child_result r = editor.wait();
  ASSERT_NE(read_file(file("E1.MVL")), original) << "Tiled did not save within a minute:\n" << r.out;

  ASSERT_EQ(mvlmap({"export", "E1.MVL", "-l", "2", "-o", "after.tmj"}).status, 0);
  imported_map want = map_of("before.tmj");
  std::uint16_t& cell = want.planes[0][6 * 128 + 5];
  // The same choice as in the script: a cell that held 3 becomes 4, and any other becomes 3, so
  // the cell is certain to change whatever the fixture put there.
  cell = cell == 3 ? 4 : 3;
  expect_same_map(map_of("after.tmj"), want);
  EXPECT_EQ(read_file(file("E1.bak")), original);
}

}  // namespace
