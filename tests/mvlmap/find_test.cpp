// mvlmap find and stats, the built program: the cells found and the words
// counted, over a table of command lines, with their exit statuses.
#include <gtest/gtest.h>

#include <algorithm>

#include "mavpack/level_file.hpp"

#include "fixtures.hpp"
#include "run_tool.hpp"
#include "test_support.hpp"

using namespace mavpack;

namespace {

// Words from 1000 up: raw_plane() uses only 0..49.
struct FindProgram : ::testing::Test {
  // GoogleTest makes a new FindProgram object for a test, so SetUp() writes these files afresh
  // into a directory that belongs to that test.
  scratch_dir dir;
  void SetUp() override {
    fixture a;
    a.levels = {raw_level(1, 10), raw_level(2, 20)};
    // These two cells tell row order from column order: (5,0) has the larger x but the smaller y,
    // so a search by rows reports it before (1,7).
    set_word(a.levels[0].planes[0], 5, 0, 0x1234);
    set_word(a.levels[0].planes[0], 1, 7, 0x1234);
    set_word(a.levels[0].planes[0], 2, 7, 1000);
    set_word(a.levels[0].planes[1], 9, 9, 0x1234);  // another plane
    // The last cell of the plane, index 127 * 128 + 127 = 16383, catches a search that stops short
    // of the end.
    set_word(a.levels[1].planes[0], 127, 127, 1000);
    // set_word() writes into raw cells, so compression has to come after it. The search must then
    // expand the plane to report the word at (127,127).
    a.levels[1].planes[0] = compress(a.levels[1].planes[0], 0xABCD);
    write_file(dir.file("A.MVL"), build_file(a));
    // Its W plane of slot 1 lies past the end; slot 4 is whole.
    fixture b;
    b.levels = {raw_level(1, 30), raw_level(4, 40)};
    fixture_level& cut = b.levels[0];
    cut.force[0] = true;
    cut.start[0] = 0x00100000;
    cut.length[0] = raw_plane_size;
    cut.planes[0].clear();
    set_word(b.levels[1].planes[0], 0, 3, 1000);
    write_file(dir.file("B.MVL"), build_file(b));
    // The byte 0xff occurs in no valid UTF-8 text. The contents are those of B.MVL, so the case
    // that uses this name picks slot 4 to stay clear of the cut plane.
    write_file(dir.file("\xff.MVL"), build_file(b));
  }
};

// A hit's line; the file names here are ASCII but one.
std::string hit(const std::string& file, int slot, const char* plane, int value, const std::string& cells) {
  std::string hex;
  // file_hex carries the name's own bytes, so 0xff stays "ff" here even though the shown name
  // loses it.
  for (unsigned char c : file) hex += hex_bytes(&c, 1);
  // JSON text has to be valid UTF-8, so a leading 0xff is expected as U+FFFD, the bytes ef bf bd.
  const std::string shown = file[0] == '\xff' ? "\xef\xbf\xbd" + file.substr(1) : file;
  // The count is taken from the opening brackets in cells: "[5,0],[1,7]" gives 2. The bracket that
  // opens the array itself is added here and so isn't counted.
  return "{\"file\":\"" + shown + "\",\"file_hex\":\"" + hex + "\",\"slot\":" + std::to_string(slot) +
         ",\"plane\":\"" + plane + "\",\"value\":" + std::to_string(value) +
         ",\"count\":" + std::to_string(std::count(cells.begin(), cells.end(), '[')) + ",\"cells\":[" + cells +
         "]}\n";
}
// A file that can't be opened still counts as a file but adds no levels: gone.MVL alone gives 1,
// 0, 0. A level whose searched plane is damaged isn't counted either.
std::string total(int files, int levels, int cells) {
  return "{\"total\":{\"files\":" + std::to_string(files) + ",\"levels\":" + std::to_string(levels) +
         ",\"cells\":" + std::to_string(cells) + "}}\n";
}

// The status is 0 for a hit, 1 for none and 2 for trouble, and trouble outranks hits: the case
// with A.MVL and B.MVL finds three cells and still ends with 2.
TEST_F(FindProgram, TheCellsFoundAndTheExitStatusAsGreps) {
  const std::string damaged = "mvlmap: B.MVL: level 1, plane W: extends past EOF; not searched\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Hits come by file, then slot, then ascending value, whatever order the values were given in.
    // A repeated value counts once: "1000,0x1234,1000" finds 1 + 2 + 1 = 4 cells. A refused
    // command line prints nothing here, not even the total.
    std::string out;
    std::string err;
  } cases[] = {
      {"hex, row order",
       {"A.MVL", "--plane", "W", "0x1234"},
       0,
       hit("A.MVL", 1, "W", 0x1234, "[5,0],[1,7]") + total(1, 2, 2),
       ""},
      {"decimal, in a compressed plane too",
       {"A.MVL", "--plane", "w", "1000"},
       0,
       hit("A.MVL", 1, "W", 1000, "[2,7]") + hit("A.MVL", 2, "W", 1000, "[127,127]") + total(1, 2, 2),
       ""},
      {"several values, ascending",
       {"A.MVL", "--plane", "W", "1000,0x1234,1000"},
       0,
       hit("A.MVL", 1, "W", 1000, "[2,7]") + hit("A.MVL", 1, "W", 0x1234, "[5,0],[1,7]") +
           hit("A.MVL", 2, "W", 1000, "[127,127]") + total(1, 2, 4),
       ""},
      {"three values",
       {"A.MVL", "--plane", "W", "2000,0x1234,1000"},
       0,
       hit("A.MVL", 1, "W", 1000, "[2,7]") + hit("A.MVL", 1, "W", 0x1234, "[5,0],[1,7]") +
           hit("A.MVL", 2, "W", 1000, "[127,127]") + total(1, 2, 4),
       ""},
      {"five values: the look-up without the wide compares",
       {"A.MVL", "--plane", "W", "4000,1000,0x1234,3000,2000"},
       0,
       hit("A.MVL", 1, "W", 1000, "[2,7]") + hit("A.MVL", 1, "W", 0x1234, "[5,0],[1,7]") +
           hit("A.MVL", 2, "W", 1000, "[127,127]") + total(1, 2, 4),
       ""},
      {"another plane",
       {"A.MVL", "--plane", "S", "0x1234"},
       0,
       hit("A.MVL", 1, "S", 0x1234, "[9,9]") + total(1, 2, 1),
       ""},
      {"-l, an empty slot skipped",
       {"A.MVL", "-l", "2-3", "--plane", "W", "1000"},
       0,
       hit("A.MVL", 2, "W", 1000, "[127,127]") + total(1, 1, 1),
       ""},
      {"nothing found", {"A.MVL", "--plane", "I", "0x1234"}, 1, total(1, 2, 0), ""},
      {"a damaged plane: the rest still searched and found",
       {"A.MVL", "B.MVL", "--plane", "W", "1000"},
       2,
       hit("A.MVL", 1, "W", 1000, "[2,7]") + hit("A.MVL", 2, "W", 1000, "[127,127]") +
           hit("B.MVL", 4, "W", 1000, "[0,3]") + total(2, 3, 3),
       damaged},
      {"a damaged plane of another plane is no trouble",
       {"B.MVL", "--plane", "S", "0x1234"},
       1,
       total(1, 2, 0),
       ""},
      {"a file that is no name in UTF-8",
       {"\xff.MVL", "-l", "4", "--plane", "W", "1000"},
       0,
       hit("\xff.MVL", 4, "W", 1000, "[0,3]") + total(1, 1, 1),
       ""},
      {"a missing file",
       {"gone.MVL", "A.MVL", "--plane", "S", "0x1234"},
       2,
       hit("A.MVL", 1, "S", 0x1234, "[9,9]") + total(2, 2, 1),
       "mvlmap: gone.MVL: cannot open: No such file or directory\n"},
      {"a missing file, nothing found",
       {"gone.MVL", "--plane", "S", "0x1234"},
       2,
       total(1, 0, 0),
       "mvlmap: gone.MVL: cannot open: No such file or directory\n"},
      {"a value too large",
       {"A.MVL", "--plane", "W", "0x10000"},
       2,
       "",
       "mvlmap: 0x10000: not a word from 0 to 65535 (0x hex or decimal), or several such as 0x2a,7\n"},
      {"no value",
       {"A.MVL", "--plane", "W", "1,,2"},
       2,
       "",
       "mvlmap: 1,,2: not a word from 0 to 65535 (0x hex or decimal), or several such as 0x2a,7\n"},
      {"a bad plane",
       {"A.MVL", "--plane", "X", "1"},
       2,
       "",
       "mvlmap: --plane X: one of the plane letters W, S and I\n"},
      {"a bad slot",
       {"A.MVL", "-l", "100", "--plane", "W", "1"},
       2,
       "",
       "mvlmap: -l 100: not a level slot from 0 to 99 or a range such as 0-9\n"},
      {"no plane", {"A.MVL", "1"}, 2, "", "--plane is required\nRun with --help for more information.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"find"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Running inside the scratch directory lets the cases use bare file names, so the expected
    // output holds no path that changes from run to run.
    const run_result r = run_mvlmap(args, dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(StatsProgram, EveryWordCountedMostFrequentFirstTiesByValue) {
  scratch_dir dir;
  fixture f;
  fixture_level l;
  l.slot = 3;
  // Zeroed planes make the counts easy to work out: a plane has 128 * 128 = 16384 words, and those
  // not set below stay 0.
  for (bytes& p : l.planes) p = zero_plane();
  // 7 comes first in row order, 5 is the smaller word: the tie goes to 5.
  for (int x = 0; x < 3; ++x) set_word(l.planes[0], x, 0, 7);
  for (int x = 0; x < 3; ++x) set_word(l.planes[0], x, 9, 5);
  // The largest word there is, so a table of counts must reach index 65535.
  set_word(l.planes[0], 4, 4, 0xffff);
  set_word(l.planes[0], 6, 4, 9);
  set_word(l.planes[0], 7, 4, 9);
  set_word(l.planes[0], 8, 4, 9);
  set_word(l.planes[0], 9, 4, 9);
  set_word(l.planes[2], 0, 0, 2);
  // The list copies l, so later changes have to go through f.levels; a change to l would no longer
  // reach the file.
  f.levels = {l, raw_level(5, 1)};
  f.levels[0].planes[1] = compress(f.levels[0].planes[1], 0xABCD);
  f.levels[1].force[1] = true;  // its S plane lies past the end
  f.levels[1].start[1] = 0x00100000;
  f.levels[1].length[1] = raw_plane_size;
  f.levels[1].planes[1].clear();
  write_file(dir.file("E1.MVL"), build_file(f));
  const std::string head = "{\"file\":\"E1.MVL\",\"file_hex\":\"45312e4d564c\",\"slot\":3,\"plane\":";
  // The zeros are what the eleven set cells leave: 16384 - 3 - 3 - 1 - 4 = 16373.
  const std::string w = head + "\"W\",\"counts\":[[0,16373],[9,4],[5,3],[7,3],[65535,1]]}\n";
  // This plane is stored compressed, yet the count is of its 16384 expanded words.
  const std::string s = head + "\"S\",\"counts\":[[0,16384]]}\n";
  const std::string i = head + "\"I\",\"counts\":[[0,16383],[2,1]]}\n";
  const struct {
    std::vector<std::string> args;
    // Unlike find, stats answers trouble with 1, both for a damaged plane and for a bad argument.
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"-l", "3"}, 0, w + s + i, ""},
      {{"-l", "3", "--plane", "W"}, 0, w, ""},
      {{"-l", "0-4", "--plane", "i"}, 0, i, ""},
      {{"-l", "5", "--plane", "S"}, 1, "", "mvlmap: E1.MVL: level 5, plane S: extends past EOF; not counted\n"},
      {{"--plane", "Q"}, 1, "", "mvlmap: --plane Q: one of the plane letters W, S and I\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = {"stats", "E1.MVL"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = run_mvlmap(args, dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // Every level, the damaged plane left out and the others still counted.
  const run_result all = run_mvlmap({"stats", "E1.MVL"}, dir.path());
  EXPECT_EQ(all.status, 1);
  // rfind() with position 0 can match at the start alone, so this asks whether the output begins
  // with slot 3's three lines.
  EXPECT_EQ(all.out.rfind(w + s + i, 0), 0u);
  // Three lines for slot 3 and two for slot 5, whose S plane is left out.
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 5);
  EXPECT_NE(all.out.find("\"slot\":5,\"plane\":\"I\""), std::string::npos);
  EXPECT_EQ(all.out.find("\"slot\":5,\"plane\":\"S\""), std::string::npos);
}

}  // namespace
