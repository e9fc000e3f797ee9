// mvlmap export and import as programs: an unedited round trip gives back
// the file, an edit changes exactly its words, and every refusal leaves the
// level file as it was with nothing beside it.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include "commands/import.hpp"
#include "import_fixture.hpp"
#include "mvlfiles_internal.hpp"
#include "run_tool.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

using json = nlohmann::json;
using levelgen::plane_kind;

struct kind_case {
  const char* what;
  plane_kind kind;
};
const kind_case kinds[] = {{"map", plane_kind::map}, {"noise", plane_kind::noise}, {"empty", plane_kind::empty}};
// 0x500 is the lowest tag that is recorded as given on compressed planes in these tests, smaller
// ones becoming 0xBEEF; 0xFFFF is the largest that fits a 16-bit word.
const std::uint32_t tags[] = {0x500, 0xABCD, 0xFFFF};

// `mavpack -d` of path, in place; the file it leaves.
bytes expanded(const std::string& path, const std::string& dir) {
  // The program opens path from dir and this process opens it from its own directory, so it must
  // name the same file from both. The file is changed in place: checks on what an import itself
  // stored have to come before this call.
  const run_result r = run_mavpack({"-q", "-d", path}, dir);
  EXPECT_EQ(r.status, 0) << r.out;
  return read_file(path);
}

// Runs every mix of kind, tag, storage and map format. Slot 2 is the level that varies, while its
// neighbours stay fixed, so damage to either side of it would show in the comparison too.
TEST(Import, AnUneditedRoundTripGivesBackTheFileByteForByte) {
  for (const kind_case& k : kinds)
    for (std::uint32_t tag : tags)
      for (bool compressed : {false, true})
        for (const char* map : {"E1-02.tmj", "level.tmx"}) {
          SCOPED_TRACE(std::string(k.what) + " tag " + std::to_string(tag) +
                       (compressed ? " compressed " : " raw ") + map);
          // A new directory for each case, because the listing at the end has to match exactly.
          scratch_dir dir;
          const bytes original = build_file(round_trip_fixture(k.kind, tag, compressed));
          write_file(dir.file("E1.MVL"), original);
          std::vector<std::string> args = {"export", "E1.MVL", "-l", "2"};
          // E1-02.tmj is the name export picks by itself, so -o is needed only for the other
          // format.
          if (std::string(map) != "E1-02.tmj") args.insert(args.end(), {"-o", map});
          run_result r = run_mvlmap(args, dir.path());
          ASSERT_EQ(r.status, 0) << r.err;
          r = run_mvlmap({"import", "E1.MVL", "-l", "2", map}, dir.path());
          ASSERT_EQ(r.status, 0) << r.err << r.out;
          EXPECT_EQ(r.err, "");
          EXPECT_EQ(r.out, "E1.MVL: level 02: unchanged\nE1.MVL: unchanged, nothing written\n");
          EXPECT_EQ(read_file(dir.file("E1.MVL")), original);
          // Nothing was rewritten, so no backup was made.
          const std::string stem = std::string(map).substr(0, std::string(map).find('.'));
          // The tile image takes the map's stem: level.tmx goes with level-tiles.png.
          std::vector<std::string> want = {"E1.MVL", map, stem + "-tiles.png"};
          // The vectors are compared in order, and the order depends on the map's name: E1-02.tmj
          // sorts before E1.MVL, because '-' comes before '.', but level.tmx sorts after it.
          std::sort(want.begin(), want.end());
          EXPECT_EQ(list_dir(dir.path()), want);
        }
}

// Stored otherwise than before (options, a new tag): the same words, which
// `mavpack -d` shows as the raw file with the level's new record.
TEST(Import, ChangedStorageKeepsTheWords) {
  // The last two fields describe the file right after the import, before mavpack -d touches it.
  // Tags are read as hexadecimal with or without 0x, so "100" means 0x100. That small tag is kept
  // when the planes are raw but replaced by 0xBEEF when they are compressed.
  struct storage_case {
    const char* what;
    bool compressed;  // how the fixture stores slot 2
    std::vector<std::string> options;
    std::uint32_t recorded_tag;  // slot 2's tag afterwards
    bool planes_compressed;      // slot 2's map planes afterwards
  } cases[] = {
      {"--compressed on raw planes", false, {"--compressed"}, 0xABCD, true},
      {"--raw on compressed planes", true, {"--raw"}, 0xABCD, false},
      {"a new tag re-compresses", true, {"--tag", "0x5A5A"}, 0x5A5A, true},
      {"a tag below 0x500 is recorded as 0xBEEF", false, {"--compressed", "--tag", "100"}, 0xBEEF, true},
      {"a small tag stays on raw planes", true, {"--raw", "--tag", "100"}, 0x100, false},
  };
  for (const storage_case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    const fixture f = round_trip_fixture(plane_kind::map, 0xABCD, c.compressed);
    write_file(dir.file("E1.MVL"), build_file(f));
    ASSERT_EQ(run_mvlmap({"export", "E1.MVL", "-l", "2"}, dir.path()).status, 0);
    std::vector<std::string> args = {"import", "E1.MVL", "-l", "2", "E1-02.tmj"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const run_result r = run_mvlmap(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const bytes now = read_file(dir.file("E1.MVL"));
    EXPECT_EQ(get32(now, record_at(2) + mvl_field::RLEWtag), c.recorded_tag);
    // A stored length of 0x8000 means raw, so one comparison serves both expectations. It counts
    // on all three generated map planes getting smaller when compressed.
    for (int p = 0; p < 3; ++p)
      EXPECT_EQ(get32(now, planelength_at(2, p)) != 0x8000, c.planes_compressed) << "plane " << p;
    // These imports do write, so unlike the unchanged round trip they leave a backup, and it must
    // hold the file from before.
    EXPECT_EQ(read_file(dir.file("E1.bak")), build_file(f));

    fixture want = all_raw(f);
    // levels[1] is slot 2. The new tag goes in only after all_raw has expanded the planes with the
    // old one. For the recorded 0x100, mavpack -d then writes 0xBEEF, while 0x5A5A stays as it is.
    want.levels[1].tag = c.recorded_tag < 0x500 ? 0xBEEF : c.recorded_tag;  // as mavpack -d records it
    EXPECT_EQ(expanded(dir.file("E1.MVL"), dir.path()), build_file(want));
  }
}

TEST(Import, AnEditChangesExactlyThoseWordsAndTheName) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "raw");
    scratch_dir dir;
    const fixture f = round_trip_fixture(plane_kind::map, 0xABCD, compressed);
    write_file(dir.file("E1.MVL"), build_file(f));
    ASSERT_EQ(run_mvlmap({"export", "E1.MVL", "-l", "2"}, dir.path()).status, 0);
    json m = load_json(dir.file("E1-02.tmj"));
    // Raw planes let each word be set at a fixed offset; compressed ones would have no such place
    // for it.
    fixture want = all_raw(f);
    fixture_level& lv = want.levels[1];
    struct edit {
      int plane, x, y;
      std::uint16_t word;
    };
    // A word the level already has elsewhere, an erased cell in S, and the
    // first and last cells.
    const std::uint16_t other = get16(lv.planes[0], 0);
    for (const edit& e :
         {edit{0, 127, 127, other}, edit{1, 5, 7, 0}, edit{2, 0, 0, get16(lv.planes[0], 2 * 130)}}) {
      set_cell(m, e.plane, e.x, e.y, e.plane != 0 && e.word == 0 ? 0 : gid_of_word(m, e.word));
      // The same edit made in the expected planes: cell (127, 127) is word 16383, at byte 32766,
      // the last two bytes of the plane. Cell (5, 7) is word 901, at byte 1802.
      put16(lv.planes[e.plane], 2 * static_cast<std::size_t>(e.y * 128 + e.x), e.word);
    }
    // The name travels as a map property, not as an option, so the import has to take it from
    // there.
    for (json& p : m["properties"])
      if (p["name"] == "mavorn.name") p["value"] = "Edited in Tiled";
    lv.name = "Edited in Tiled";
    save_json(dir.file("edited.tmj"), m);
    const run_result r = run_mvlmap({"import", "E1.MVL", "-l", "2", "edited.tmj"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(expanded(dir.file("E1.MVL"), dir.path()), build_file(want));
  }
}

TEST(Import, FillsAnEmptySlotFromTheMapOrTheOptions) {
  scratch_dir dir;
  const fixture f = round_trip_fixture(plane_kind::map, 0xABCD, false);
  write_file(dir.file("E1.MVL"), build_file(f));
  ASSERT_EQ(run_mvlmap({"export", "E1.MVL", "-l", "2"}, dir.path()).status, 0);
  // The map names slot 2, its origin, and -l 3 overrides that.
  run_result r = run_mvlmap({"import", "E1.MVL", "-l", "3", "E1-02.tmj"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // Compressed, with the record the map carries.
  const bytes now = read_file(dir.file("E1.MVL"));
  EXPECT_NE(get32(now, planelength_at(3, 0)), 0x8000u);
  fixture want = all_raw(f);
  // The new level is expected to match slot 2 in everything but its number: tag, name, CRC,
  // specials and planes all come with the map.
  fixture_level copy = want.levels[1];
  copy.slot = 3;
  // Inserted between slots 2 and 4, which keeps the levels in slot order.
  want.levels.insert(want.levels.begin() + 2, copy);
  EXPECT_EQ(expanded(dir.file("E1.MVL"), dir.path()), build_file(want));

  // A map without the record's properties, with the options instead.
  write_file(dir.file("E1.MVL"), build_file(f));
  json m = load_json(dir.file("E1-02.tmj"));
  // Without any properties the map has only its cells to give, so the tag and name must come from
  // the options.
  m.erase("properties");
  save_json(dir.file("bare.tmj"), m);
  r = run_mvlmap({"import", "E1.MVL", "-l", "3", "bare.tmj", "--raw", "--tag", "ABCD", "--name", "New level"},
                 dir.path());
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // Raw as asked; slot 4 keeps its compressed planes.
  copy.name = "New level";
  // No option supplies these two fields, so they are expected to be zero.
  copy.crc = 0;
  copy.specials = 0;
  // Built from f rather than the all-raw copy, because slot 4 must keep its compressed planes. The
  // new level's planes are already raw, so the file can be compared directly, without mavpack -d.
  fixture with_new = f;
  with_new.levels.insert(with_new.levels.begin() + 2, copy);
  EXPECT_EQ(read_file(dir.file("E1.MVL")), build_file(with_new));
}

// Every refusal: exit status 1, a message that names the problem, and the
// level file exactly as it was with nothing new beside it.
TEST(Import, RefusalsLeaveTheFileUnchanged) {
  using edit_fn = void (*)(json&);
  // A case with an edit imports bad.tmj, the edited copy; a null edit leaves the export as it is
  // and puts the fault in the arguments. The top bits of a gid are Tiled's flip flags, so
  // 0x80000001 is gid 1 flipped horizontally, while 100000 is a plain gid beyond the tileset.
  struct refusal {
    const char* what;
    edit_fn edit;                   // of the exported map, or null
    std::vector<std::string> args;  // after "import E1.MVL"
    const char* message;
  } cases[] = {
      {"a map not 128 × 128",
       [](json& m) { m["width"] = 64; },
       {"-l", "2", "bad.tmj"},
       "64 × 128 tiles, not 128 × 128"},
      {"a missing layer", [](json& m) { m["layers"].erase(1); }, {"-l", "2", "bad.tmj"}, "no tile layer S"},
      {"an unknown tile",
       [](json& m) { set_cell(m, 0, 3, 4, 100000); },
       {"-l", "2", "bad.tmj"},
       "belongs to no tileset"},
      {"a flipped tile",
       [](json& m) { set_cell(m, 2, 1, 1, 0x80000001u); },
       {"-l", "2", "bad.tmj"},
       "flipped or rotated"},
      {"an infinite map", [](json& m) { m["infinite"] = true; }, {"-l", "2", "bad.tmj"}, "infinite map"},
      {"an object layer",
       [](json& m) { layer_of(m, 2)["type"] = "objectgroup"; },
       {"-l", "2", "bad.tmj"},
       "not a tile layer"},
      {"a slot out of range", nullptr, {"-l", "100", "E1-02.tmj"}, "not a level slot from 0 to 99"},
      {"a range of slots", nullptr, {"-l", "2-3", "E1-02.tmj"}, "exactly one level slot"},
      {"an empty slot without a tag",
       [](json& m) { m.erase("properties"); },
       {"-l", "3", "bad.tmj"},
       "give --tag"},
      {"an empty slot without a name",
       [](json& m) { m.erase("properties"); },
       {"-l", "3", "bad.tmj", "--tag", "ABCD"},
       "give --name"},
      {"a bad tag", nullptr, {"-l", "2", "E1-02.tmj", "--tag", "0xG"}, "not a hexadecimal number"},
      {"a name too long",
       nullptr,
       {"-l", "2", "E1-02.tmj", "--name", "twenty-five bytes of name"},
       "has 25 characters"},
      {"a map that is missing",
       nullptr,
       {"-l", "2", "none.tmj"},
       "none.tmj: cannot open: No such file or directory"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    const bytes original = build_file(round_trip_fixture(plane_kind::map, 0xABCD, true));
    write_file(dir.file("E1.MVL"), original);
    ASSERT_EQ(run_mvlmap({"export", "E1.MVL", "-l", "2"}, dir.path()).status, 0);
    if (c.edit) {
      json m = load_json(dir.file("E1-02.tmj"));
      c.edit(m);
      save_json(dir.file("bad.tmj"), m);
    }
    // Listed after bad.tmj is saved, so any difference later is something the import left behind,
    // such as a backup or a temporary file.
    const std::vector<std::string> before = list_dir(dir.path());
    std::vector<std::string> args = {"import", "E1.MVL"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = run_mvlmap(args, dir.path());
    EXPECT_EQ(r.status, 1);
    // Only part of the message is compared, so the text around it may change without breaking the
    // case.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.file("E1.MVL")), original);
    EXPECT_EQ(list_dir(dir.path()), before);
  }
}

// Turns the structured results into the text the command would print, keeping their order, so they
// can be compared with plain strings.
std::vector<std::string> said_lines(const command_result& out) {
  std::vector<std::string> lines;
  for (const edit_said& s : out.said) lines.push_back(said_words(s));
  return lines;
}

// The import as a function, as tiled-write calls it: the result holds the
// lines the command prints, and only an import that lands or changes
// nothing succeeds.
TEST(Import, ARequestGivesItsOutcome) {
  scratch_dir dir;
  // The function runs in this process, whose directory is not the scratch one, so it gets paths
  // from dir.file and its lines begin with that path instead of a bare E1.MVL.
  const std::string file = dir.file("E1.MVL"), map = dir.file("E1-02.tmj");
  write_file(file, build_file(round_trip_fixture(plane_kind::map, 0xABCD, true)));
  ASSERT_EQ(run_mvlmap({"export", "E1.MVL", "-l", "2"}, dir.path()).status, 0);
  // One request serves all three calls, so what is set stays set. Turning backups off here is why
  // the final listing has no E1.bak.
  import_request r;
  r.file = file;
  r.options.backup = backup_control::none;

  r.maps = {map};
  command_result out = import_maps_into(r);
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.lines, std::vector<std::string>{});
  EXPECT_EQ(said_lines(out),
            (std::vector<std::string>{file + ": level 02: unchanged", file + ": unchanged, nothing written"}));

  // The same map twice names level 2 twice, which is refused. The reason arrives in lines, which
  // stays empty when an import succeeds.
  r.maps = {map, map};
  out = import_maps_into(r);
  EXPECT_FALSE(out.ok);
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_NE(out.lines[0].find("level 2"), std::string::npos) << out.lines[0];

  r.maps = {map};
  // The chosen slot overrides the one the map names, so the import adds a level instead of finding
  // slot 2 unchanged.
  r.choice.slot = 3;
  r.choice.storage = import_storage::raw;
  out = import_maps_into(r);
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.lines, std::vector<std::string>{});
  EXPECT_EQ(said_lines(out), std::vector<std::string>{file + ": level 03: added"});
  null_reporter quiet;
  level_file_opening now = open_level_file(file, quiet);
  // Fatal, because the next check dereferences the file.
  ASSERT_TRUE(now.file);
  EXPECT_EQ(now.file->used_levels(), (std::vector<int>{0, 2, 3, 4}));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"E1-02-tiles.png", "E1-02.tmj", "E1.MVL"}));
}

// Files the strict checks refuse, and a file another run holds.
TEST(Import, RefusesAFileThatFailsTheChecksOrIsLocked) {
  scratch_dir dir;
  const fixture f = round_trip_fixture(plane_kind::map, 0xABCD, false);
  write_file(dir.file("E1.MVL"), build_file(f));
  ASSERT_EQ(run_mvlmap({"export", "E1.MVL", "-l", "2"}, dir.path()).status, 0);

  // levels[2] is slot 4 and plane 1 is S. Its start and length are forced into the record, with
  // 301 as the odd number of bytes.
  fixture odd = f;
  odd.levels[2].force[1] = true;
  odd.levels[2].start[1] = 6408;
  odd.levels[2].length[1] = 301;
  bytes past_eof = build_file(f);
  // Plane 2, layer I, now starts almost 2 GiB into a much smaller file. As with the odd length the
  // fault is in slot 4 while the import aims at slot 2, so the checks have to cover levels that
  // are not being edited.
  put32(past_eof, planestart_at(4, 2), 0x7FFFFFF0u);
  bytes bad_version = build_file(f);
  // The version is the 32-bit value at byte 4. The file should have 257, which is 0x101, and 0x102
  // is one more.
  put32(bad_version, 4, 0x102);
  struct bad_file {
    const char* what;
    bytes content;
    const char* reason;
  } files[] = {
      {"odd plane length", build_file(odd), "level 4: plane S: has odd length"},
      {"plane past the end", past_eof, "level 4: plane I: extends past EOF"},
      {"not a level file", bad_version, "has no whole header of version 257"},
      {"a truncated header", bytes(100, 'M'), "has no whole header of version 257"},
  };
  for (const bad_file& b : files) {
    SCOPED_TRACE(b.what);
    // The same name is used for each case, and the write replaces what the case before left.
    write_file(dir.file("BAD.MVL"), b.content);
    const run_result r = run_mvlmap({"import", "BAD.MVL", "-l", "2", "E1-02.tmj"}, dir.path());
    EXPECT_EQ(r.status, 1);
    // The library's reason first, naming the file (and the level and plane
    // of a failed check), then the line that says nothing changed.
    EXPECT_EQ(r.out, "");
    // The prefix and the newline are part of the search, so the reason has to stand as a whole
    // line.
    EXPECT_NE(r.err.find(std::string("mvlmap: BAD.MVL: ") + b.reason + "\n"), std::string::npos) << r.err;
    EXPECT_LT(r.err.find(b.reason), r.err.find("BAD.MVL: not changed")) << r.err;
    EXPECT_EQ(r.err.find("reason above"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.file("BAD.MVL")), b.content);
    EXPECT_FALSE(file_exists(dir.file("BAD.bak")));
  }

  const bytes original = read_file(dir.file("E1.MVL"));
  const int fd = ::open(dir.file("E1.MVL").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the open file, not to its name, so the program's own open of E1.MVL
  // conflicts with this one. Closing fd releases it, which is why that waits until the run is
  // over.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const std::vector<std::string> before = list_dir(dir.path());
  const run_result r = run_mvlmap({"import", "E1.MVL", "-l", "2", "E1-02.tmj"}, dir.path());
  ::close(fd);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Said once, with what became of the file.
  EXPECT_EQ(r.err, "mvlmap: E1.MVL: not changed: another run is converting or editing it\n");
  EXPECT_EQ(read_file(dir.file("E1.MVL")), original);
  EXPECT_EQ(list_dir(dir.path()), before);
}

TEST(Export, NamesTheMapAfterTheFileAndSlotOrAsTold) {
  scratch_dir dir;
  write_file(dir.file("E1.MVL"), build_file(round_trip_fixture(plane_kind::map, 0xABCD, true)));
  ASSERT_EQ(::mkdir(dir.file("maps").c_str(), 0700), 0);
  // The cases run in order in one directory. A name ending in .tmx is taken as the map file; maps
  // and maps/new are directories that get the default name inside. The tile image always goes
  // beside the map.
  struct name_case {
    std::vector<std::string> out;
    const char* map;
    const char* tiles;
  } cases[] = {
      {{}, "E1-04.tmj", "E1-04-tiles.png"},
      {{"-o", "maps"}, "maps/E1-04.tmj", "maps/E1-04-tiles.png"},
      {{"-o", "maps/four.tmx"}, "maps/four.tmx", "maps/four-tiles.png"},
      // A directory that is missing is made, its parent being there.
      {{"-o", "maps/new"}, "maps/new/E1-04.tmj", "maps/new/E1-04-tiles.png"},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.map);
    std::vector<std::string> args = {"export", "E1.MVL", "-l", "4"};
    args.insert(args.end(), c.out.begin(), c.out.end());
    const run_result r = run_mvlmap(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_exists(dir.file(c.map)));
    EXPECT_TRUE(file_exists(dir.file(c.tiles)));
  }
  // gone/maps fails where maps/new worked, because its parent is missing too: export makes only
  // the last directory of a path. The range 1-2 is refused as a range, although slot 2 is in use.
  struct bad_case {
    std::vector<std::string> args;
    const char* message;
  } bad[] = {
      {{"-l", "3"}, "E1.MVL: level 3: slot is empty"},
      {{"-l", "4", "-o", "four.png"}, "not a Tiled map name"},
      {{"-l", "4", "-o", "gone/maps"}, "mvlmap: gone/maps: cannot make the directory: No such file or directory"},
      {{"-l", "1-2"}, "exactly one level slot"},
  };
  for (const bad_case& b : bad) {
    std::vector<std::string> args = {"export", "E1.MVL"};
    args.insert(args.end(), b.args.begin(), b.args.end());
    const run_result r = run_mvlmap(args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
  }
}

}  // namespace
