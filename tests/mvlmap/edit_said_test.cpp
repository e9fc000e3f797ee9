// What mvlmap's edits say on standard output: one line for each level they
// change or name, the file when they write nothing, none with -q; and the
// words of every kind of line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "import_fixture.hpp"
#include "run_tool.hpp"
#include "support/edit_said.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

using json = nlohmann::json;
using levelgen::plane_kind;

TEST(EditSaid, EachKindInItsWords) {
  const auto said = [](said_kind kind, int slot = 2, const std::string& other_file = "", int other_slot = -1) {
    edit_said s;
    s.kind = kind;
    s.file = "E1.MVL";
    s.slot = slot;
    s.other_file = other_file;
    s.other_slot = other_slot;
    return s;
  };
  edit_said one_cell = said(said_kind::changed);
  one_cell.planes[1].cells = 1;
  edit_said all_parts = said(said_kind::changed, 0);
  all_parts.planes[0].cells = 40;
  all_parts.planes[1].unreadable = true;
  all_parts.planes[2].cells = 16384;
  all_parts.name = all_parts.tag = all_parts.specials = true;
  edit_said record_only = said(said_kind::changed, 99);
  record_only.specials = true;
  const struct {
    edit_said said;
    const char* words;
  } cases[] = {
      {one_cell, "E1.MVL: level 02: S 1 cell"},
      {all_parts, "E1.MVL: level 00: W 40 cells, S was unreadable, I 16384 cells, name, tag, specials"},
      {record_only, "E1.MVL: level 99: specials"},
      {said(said_kind::stored_anew), "E1.MVL: level 02: stored anew"},
      {said(said_kind::added), "E1.MVL: level 02: added"},
      {said(said_kind::copied_from, 5, "", 2), "E1.MVL: level 05: copied from level 02"},
      {said(said_kind::copied_from, 5, "dir/E2.MVL", 2), "E1.MVL: level 05: copied from level 02 of dir/E2.MVL"},
      {said(said_kind::moved_from, 5, "", 2), "E1.MVL: level 05: moved from level 02"},
      {said(said_kind::moved_to, 2, "E2.MVL", 5), "E1.MVL: level 02: moved to level 05 of E2.MVL"},
      {said(said_kind::swapped_with, 3, "", 7), "E1.MVL: level 03: swapped with level 07"},
      {said(said_kind::cleared, 3), "E1.MVL: level 03: cleared"},
      {said(said_kind::unchanged, 3), "E1.MVL: level 03: unchanged"},
      {file_said(said_kind::file_unchanged, "E1.MVL"), "E1.MVL: unchanged, nothing written"},
      {file_said(said_kind::file_dry_run, "E1.MVL"), "E1.MVL: dry run, nothing written"},
  };
  for (const auto& c : cases) EXPECT_EQ(said_words(c.said), c.words);
}

class EditLines : public ::testing::Test {
 protected:
  void SetUp() override {
    // E1: slots 0 (raw), 2 and 4 (compressed), 3 empty; F: other planes in
    // the same slots. E1-0N.tmj: E1's levels as maps.
    e1_ = build_file(round_trip_fixture(plane_kind::map, 0xABCD, true));
    f_ = build_file(round_trip_fixture(plane_kind::noise, 0x5678, true));
    raw_ = all_raw(round_trip_fixture(plane_kind::map, 0xABCD, true));
    write_file(dir_.file("E1.MVL"), e1_);
    for (const char* slot : {"0", "2", "4"})
      ASSERT_EQ(run_mvlmap({"export", "E1.MVL", "-l", slot}, dir_.path()).status, 0);
  }

  void fresh_files() {
    write_file(dir_.file("E1.MVL"), e1_);
    write_file(dir_.file("F.MVL"), f_);
    std::remove(dir_.file("E1.bak").c_str());
    std::remove(dir_.file("F.bak").c_str());
  }

  // Map E1-0N.tmj with another word in cell (x, y) of `plane` for each
  // cell given, and name `name` when given, saved as `to`.
  void edited(int slot, const std::vector<std::array<int, 3>>& cells, const std::string& name,
              const std::string& to) {
    json m = load_json(dir_.file("E1-0" + std::to_string(slot) + ".tmj"));
    const fixture_level& level = *std::find_if(raw_.levels.begin(), raw_.levels.end(),
                                               [slot](const fixture_level& l) { return l.slot == slot; });
    for (const auto& [plane, x, y] : cells) {
      const std::uint16_t w = get16(level.planes[plane], 2 * static_cast<std::size_t>(y * 128 + x));
      const auto other = static_cast<std::uint16_t>((w ^ 1) & 0xFF);  // the tileset has every word below 256
      set_cell(m, plane, x, y, plane != 0 && other == 0 ? 0 : gid_of_word(m, other));
    }
    if (!name.empty())
      for (json& p : m["properties"])
        if (p["name"] == "mavorn.name") p["value"] = name;
    save_json(dir_.file(to), m);
  }

  run_result mvlmap(const std::vector<std::string>& args) { return run_mvlmap(args, dir_.path()); }

  scratch_dir dir_;
  bytes e1_, f_;
  fixture raw_;
};

// Each edit's lines, and with -q none: the same edit, the same standard
// error, the same files.
TEST_F(EditLines, EachEditSaysWhatItDidToEachLevelAndQuietSaysNothing) {
  edited(0, {{0, 3, 4}, {0, 5, 4}, {1, 9, 9}}, "", "cells.tmj");
  // A word of level 0's plane I, and how many cells of it hold it.
  const bytes& i0 = raw_.levels[0].planes[2];
  const std::uint16_t word = get16(i0, 0);
  std::size_t held = 0;
  for (std::size_t k = 0; k < i0.size(); k += 2) held += get16(i0, k) == word;
  const std::string other_word = std::to_string(word ^ 0x100);
  struct edit_case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<edit_case> cases = {
      {{"copy", "E1.MVL", "-l", "2", "F.MVL", "--to", "7"}, "F.MVL: level 07: copied from level 02 of E1.MVL\n"},
      {{"copy", "E1.MVL", "-l", "4", "E1.MVL", "--to", "0", "--force"},
       "E1.MVL: level 00: copied from level 04\n"},
      {{"move", "E1.MVL", "-l", "2", "E1.MVL", "--to", "3"},
       "E1.MVL: level 03: moved from level 02\nE1.MVL: level 02: moved to level 03\n"},
      {{"move", "E1.MVL", "-l", "4", "F.MVL", "--to", "9"},
       "F.MVL: level 09: moved from level 04 of E1.MVL\nE1.MVL: level 04: moved to level 09 of F.MVL\n"},
      {{"swap", "E1.MVL", "0", "3"},
       "E1.MVL: level 00: swapped with level 03\nE1.MVL: level 03: swapped with level 00\n"},
      {{"clear", "E1.MVL", "-l", "0", "-l", "3-4"},
       "E1.MVL: level 00: cleared\nE1.MVL: level 03: unchanged\nE1.MVL: level 04: cleared\n"},
      {{"rename", "E1.MVL", "-l", "4", "The Vaults"}, "E1.MVL: level 04: name\n"},
      {{"import", "E1.MVL", "cells.tmj"}, "E1.MVL: level 00: W 2 cells, S 1 cell\n"},
      {{"import", "E1.MVL", "-l", "3", "E1-02.tmj"}, "E1.MVL: level 03: added\n"},
      {{"import", "E1.MVL", "-l", "2", "--tag", "0x4321", "E1-02.tmj"}, "E1.MVL: level 02: tag\n"},
      {{"import", "E1.MVL", "--name", "Elsewhere", "E1-04.tmj"}, "E1.MVL: level 04: name\n"},
      {{"import", "E1.MVL", "--raw", "E1-02.tmj"}, "E1.MVL: level 02: stored anew\n"},
      {{"replace", "E1.MVL", "-l", "0", "--plane", "I", std::to_string(word) + "=" + other_word},
       "E1.MVL: level 00: I " + std::to_string(held) + " cells\n"},
  };
  for (const edit_case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    fresh_files();
    const run_result shown = mvlmap(c.args);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, c.out);
    const bytes e1 = read_file(dir_.file("E1.MVL")), f = read_file(dir_.file("F.MVL"));
    EXPECT_TRUE(e1 != e1_ || f != f_) << "the edit changed neither file";
    for (const char* quiet : {"-q", "--quiet"}) {
      fresh_files();
      std::vector<std::string> args = c.args;
      args.push_back(quiet);
      const run_result q = mvlmap(args);
      EXPECT_EQ(q.status, 0) << q.err;
      EXPECT_EQ(q.out, "");
      EXPECT_EQ(q.err, shown.err);
      EXPECT_EQ(read_file(dir_.file("E1.MVL")), e1);
      EXPECT_EQ(read_file(dir_.file("F.MVL")), f);
    }
  }
}

// Of two maps imported, the one edited is said with what changed in it, the
// other as unchanged; a plane whose old words could not be read is said so.
TEST_F(EditLines, AnImportSaysEachLevelChangedOrNot) {
  edited(0, {{0, 3, 4}, {2, 127, 127}}, "Renamed", "a.tmj");
  fresh_files();
  run_result r = mvlmap({"import", "E1.MVL", "a.tmj", "E1-04.tmj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "E1.MVL: level 00: W 1 cell, I 1 cell, name\nE1.MVL: level 04: unchanged\n");
  // The warning that goes with new planes stays on standard error.
  EXPECT_EQ(r.err, "mvlmap: E1.MVL: level 0: check value kept: it was not the check value of the old planes\n");
  EXPECT_EQ(read_file(dir_.file("E1.bak")), e1_);

  // Level 2's plane W a stream that does not expand: the map's W is new.
  fixture damaged = round_trip_fixture(plane_kind::map, 0xABCD, true);
  damaged.levels[1].planes[0] = bytes(100, 0x11);
  write_file(dir_.file("D.MVL"), build_file(damaged));
  r = mvlmap({"import", "D.MVL", "E1-02.tmj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "D.MVL: level 02: W was unreadable\n");
}

// The lines are the edit's last word: when they cannot be written the edit
// stands, and the exit status says they were lost.
TEST_F(EditLines, AnOutputThatCannotBeWrittenIsAFailure) {
  fresh_files();
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  child_command c;
  c.argv = {MVLMAP_BIN, "clear", "E1.MVL", "-l", "0"};
  c.cwd = dir_.path();
  c.out = sink::descriptor;
  c.out_fd = full;
  const run_result r = child_process(c).wait();
  ::close(full);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mvlmap: standard output: write error\n");
  EXPECT_EQ(read_file(dir_.file("E1.bak")), e1_);
}

}  // namespace
