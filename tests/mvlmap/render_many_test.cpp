// render and export over several level files: each file's outputs under
// its own name, two files that would write one name refused before
// anything is written, a file that fails told while the others are still
// done, and the line render gives for each file it drew.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "pattern_fixture.hpp"
#include "run_tool.hpp"
#include "test_support.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

// E1.MVL holds slots 0, 2 and 5, E2.MVL slots 1 and 3, a/E1.MVL another
// file of E1's name; BAD.MVL is no level file, and DAMAGED.MVL has a walls
// plane in slot 2 that does not expand.
struct RenderMany : ::testing::Test {
  // googletest makes a new fixture object for each test, so what one test writes here is not seen
  // by the next.
  scratch_dir dir;
  void SetUp() override {
    fixture e1, e2, damaged;
    e1.levels = {pattern_level(0), pattern_level(2), pattern_level(5)};
    e2.levels = {pattern_level(1), pattern_level(3)};
    fixture_level bad_walls = pattern_level(2);
    // Compressed with the right tag and then cut by its last two bytes, so the plane fails for
    // want of data and not because of the tag.
    bad_walls.planes[0] = compress(single(1, 1, 1), 0xABCD);
    bad_walls.planes[0].resize(bad_walls.planes[0].size() - 2);
    damaged.levels = {pattern_level(0), bad_walls};
    write_file(dir.file("E1.MVL"), build_file(e1));
    write_file(dir.file("E2.MVL"), build_file(e2));
    write_file(dir.file("DAMAGED.MVL"), build_file(damaged));
    write_file(dir.file("BAD.MVL"), bytes_of("no level file, only text\n"));
    // The directory has to exist before a file is written into it.
    ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0755), 0);
    // Holds the levels of E2.MVL, slots 1 and 3, so it shares E1's name but none of its slots.
    write_file(dir.file("a/E1.MVL"), build_file(e2));
  }
  // Runs in the scratch directory, so the tests can give plain relative names and expect them
  // unchanged in the messages.
  run_result run(const std::vector<std::string>& args) { return run_mvlmap(args, dir.path()); }
};

TEST_F(RenderMany, EachFilesPicturesAreNamedAfterItAndAreItsOwn) {
  const run_result r = run({"render", "E1.MVL", "E2.MVL", "-o", "r2", "--scale", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "mvlmap: E1.MVL: 3 pictures in r2/\nmvlmap: E2.MVL: 2 pictures in r2/\n");
  EXPECT_EQ(list_dir(dir.file("r2")),
            (std::vector<std::string>{"E1-00.png", "E1-02.png", "E1-05.png", "E2-01.png", "E2-03.png"}));
  // The same bytes as each file drawn on its own.
  ASSERT_EQ(run({"render", "E2.MVL", "-l", "3", "-o", "alone", "--scale", "1"}).status, 0);
  // Guards against anything carried over from E1.MVL, drawn first in the same run, into the
  // pictures of E2.MVL.
  EXPECT_EQ(read_file(dir.file("r2/E2-03.png")), read_file(dir.file("alone/E2-03.png")));

  // With --sheet a file gives one picture, so its name has no slot number.
  const run_result sheets = run({"render", "E1.MVL", "E2.MVL", "--sheet", "-o", "s", "--scale", "1"});
  ASSERT_EQ(sheets.status, 0) << sheets.err;
  EXPECT_EQ(sheets.err, "mvlmap: E1.MVL: 1 picture, s/E1.png\nmvlmap: E2.MVL: 1 picture, s/E2.png\n");
  EXPECT_EQ(list_dir(dir.file("s")), (std::vector<std::string>{"E1.png", "E2.png"}));

  const run_result maps = run({"export", "E1.MVL", "E2.MVL", "-o", "maps"});
  ASSERT_EQ(maps.status, 0) << maps.err;
  // Unlike render, export says nothing when all went well.
  EXPECT_EQ(maps.err, "");
  EXPECT_EQ(list_dir(dir.file("maps")),
            (std::vector<std::string>{"E1-00.tmj", "E1-02.tmj", "E1-05.tmj", "E1-tiles.png", "E1.world",
                                      "E2-01.tmj", "E2-03.tmj", "E2-tiles.png", "E2.world"}));
  // Only a/E1.MVL has a slot 3, and the run is refused all the same: the clash is judged by the
  // names that could be written, not by the slots in use.
  const run_result one = run({"export", "E1.MVL", "a/E1.MVL", "-l", "3", "-o", "one/"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.err, "mvlmap: E1.MVL and a/E1.MVL would both write one/E1-03.tmj; nothing was written\n");
}

TEST_F(RenderMany, RenderSaysWhatItWroteUnlessQuiet) {
  // One picture is reported by its path and several by their directory, which always ends in a
  // slash, whether or not -o was given with one.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"render", "E1.MVL"}, "mvlmap: E1.MVL: 3 pictures in ./\n"},
      {{"render", "E1.MVL", "-o", "r2/"}, "mvlmap: E1.MVL: 3 pictures in r2/\n"},
      {{"render", "E1.MVL", "-l", "2", "-o", "r2"}, "mvlmap: E1.MVL: 1 picture, r2/E1-02.png\n"},
      {{"render", "E1.MVL", "-l", "2"}, "mvlmap: E1.MVL: 1 picture, ./E1-02.png\n"},
      {{"render", "E1.MVL", "--sheet", "-o", "r2/"}, "mvlmap: E1.MVL: 1 picture, r2/E1.png\n"},
      {{"render", "E1.MVL", "E2.MVL", "-q"}, ""},
      {{"render", "E1.MVL", "--sheet", "--quiet", "-o", "r2"}, ""},
      // Quiet keeps the problems.
      {{"render", "DAMAGED.MVL", "-q"},
       "mvlmap: DAMAGED.MVL: level 2, plane W: does not expand to 32768 bytes with tag abcd; drawn hatched\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Added to a copy, as the cases are const. Scale 1 keeps the pictures small.
    args.insert(args.end(), {"--scale", "1"});
    SCOPED_TRACE(testing::PrintToString(args));
    // A new directory for each case, or pictures left by an earlier one would satisfy the count at
    // the end, which wants more than the three input files.
    scratch_dir here;
    for (const char* file : {"E1.MVL", "E2.MVL", "DAMAGED.MVL"})
      write_file(here.file(file), read_file(dir.file(file)));
    const run_result r = run_mvlmap(args, here.path());
    // args[1] is the level file. A damaged plane gives status 1 although the picture is drawn, and
    // --quiet does not change that.
    EXPECT_EQ(r.status, c.args[1] == "DAMAGED.MVL" ? 1 : 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // Drawn all the same, said or not.
    EXPECT_GT(list_dir(here.path()).size(), 3u);
  }
}

TEST_F(RenderMany, TwoFilesThatWouldWriteOneNameAreRefusedBeforeAnythingIsWritten) {
  // The same levels under another extension: output names drop the extension, so E1.bak and E1.MVL
  // both lead to E1-NN.png.
  write_file(dir.file("E1.bak"), read_file(dir.file("E1.MVL")));
  // The message names just the two files that clash, in the order given, even when another file
  // stands before them. In the last case the file names differ, but -o names a single file, which
  // both would write.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"render", "a/E1.MVL", "E1.MVL", "-o", "r2"},
       "mvlmap: a/E1.MVL and E1.MVL would both write r2/E1-NN.png; nothing was written\n"},
      {{"render", "E1.MVL", "E2.MVL", "E1.MVL"},
       "mvlmap: E1.MVL and E1.MVL would both write ./E1-NN.png; nothing was written\n"},
      {{"render", "E2.MVL", "E1.MVL", "E1.bak", "-l", "0"},
       "mvlmap: E1.MVL and E1.bak would both write ./E1-NN.png; nothing was written\n"},
      {{"render", "E1.MVL", "a/E1.MVL", "--sheet", "-o", "r2/"},
       "mvlmap: E1.MVL and a/E1.MVL would both write r2/E1.png; nothing was written\n"},
      {{"export", "E1.MVL", "a/E1.MVL", "-o", "maps"},
       "mvlmap: E1.MVL and a/E1.MVL would both write maps/E1.world; nothing was written\n"},
      {{"export", "E2.MVL", "a/E1.MVL", "E1.MVL", "-l", "1"},
       "mvlmap: a/E1.MVL and E1.MVL would both write E1-01.tmj; nothing was written\n"},
      {{"export", "E1.MVL", "E2.MVL", "-l", "2", "-o", "one.tmx"},
       "mvlmap: E1.MVL and E2.MVL would both write one.tmx; nothing was written\n"},
  };
  // Taken after E1.bak is in place. Each case must leave the directory as it was, so one listing
  // serves them all.
  const std::vector<std::string> before = list_dir(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const run_result r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(list_dir(dir.path()), before);
    // Also looks beside the input in a/, in case output went there.
    EXPECT_EQ(list_dir(dir.file("a")), std::vector<std::string>{"E1.MVL"});
  }
}

TEST_F(RenderMany, AFileThatFailsIsToldAndTheOthersAreStillDone) {
  const run_result r =
      run({"render", "E1.MVL", "BAD.MVL", "NONE.MVL", "DAMAGED.MVL", "E2.MVL", "-o", "r2", "--scale", "1"});
  // One failed file is enough for status 1, although E2.MVL, the last, is still drawn.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The lines follow the order of the arguments. DAMAGED.MVL gets two: its problem, then a count
  // of 2 that includes the hatched picture.
  EXPECT_EQ(r.err,
            "mvlmap: E1.MVL: 3 pictures in r2/\n"
            "mvlmap: BAD.MVL: not a level file (no header of version 257)\n"
            "mvlmap: NONE.MVL: cannot open: No such file or directory\n"
            "mvlmap: DAMAGED.MVL: level 2, plane W: does not expand to 32768 bytes with tag abcd; drawn hatched\n"
            "mvlmap: DAMAGED.MVL: 2 pictures in r2/\n"
            "mvlmap: E2.MVL: 2 pictures in r2/\n");
  EXPECT_EQ(list_dir(dir.file("r2")),
            (std::vector<std::string>{"DAMAGED-00.png", "DAMAGED-02.png", "E1-00.png", "E1-02.png", "E1-05.png",
                                      "E2-01.png", "E2-03.png"}));

  // An export writes nothing of a file it cannot read whole.
  const run_result maps = run({"export", "E1.MVL", "BAD.MVL", "DAMAGED.MVL", "E2.MVL", "-o", "maps"});
  EXPECT_EQ(maps.status, 1);
  EXPECT_EQ(maps.err,
            "mvlmap: BAD.MVL: not a level file (no header of version 257)\n"
            "mvlmap: DAMAGED.MVL: level 2: plane W does not expand to 32768 bytes with tag abcd\n");
  // Nothing of DAMAGED.MVL is here, not even slot 0, which is sound; render above did draw it.
  EXPECT_EQ(list_dir(dir.file("maps")),
            (std::vector<std::string>{"E1-00.tmj", "E1-02.tmj", "E1-05.tmj", "E1-tiles.png", "E1.world",
                                      "E2-01.tmj", "E2-03.tmj", "E2-tiles.png", "E2.world"}));
  // One slot of each: E2.MVL has no slot 2.
  const run_result one = run({"export", "E2.MVL", "E1.MVL", "-l", "2"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.err, "mvlmap: E2.MVL: level 2: slot is empty\n");
  EXPECT_TRUE(file_exists(dir.file("E1-02.tmj")));
  EXPECT_FALSE(file_exists(dir.file("E2-02.tmj")));
}

TEST_F(RenderMany, EachFileHasItsProgressLineOnATerminalTakenAwayBeforeItsLine) {
  // The progress line is expected only when the output is a terminal; the other tests compare the
  // whole of stderr and find none.
  const run_result r =
      run_mvlmap({"render", "E1.MVL", "E2.MVL", "--scale", "1"}, dir.path(), output_to::terminals);
  EXPECT_EQ(r.status, 0);
  // The last progress line is written from the start of the row, then a carriage return and
  // \x1b[K, which erases to the end of the row, clear it for the file's own line. The search
  // leaves open which earlier counts were shown.
  const std::size_t first =
      r.err.find("\rmvlmap: render: 3/3 levels\x1b[K\r\x1b[Kmvlmap: E1.MVL: 3 pictures in ./\n");
  // The count starts afresh for each file: 2/2 here, not 5/5.
  const std::size_t second =
      r.err.find("\rmvlmap: render: 2/2 levels\x1b[K\r\x1b[Kmvlmap: E2.MVL: 2 pictures in ./\n");
  EXPECT_NE(first, std::string::npos) << r.err;
  EXPECT_NE(second, std::string::npos) << r.err;
  // Needs the two checks above: npos is the largest std::size_t, so a missing second line would
  // pass this comparison alone.
  EXPECT_LT(first, second);
}

}  // namespace
