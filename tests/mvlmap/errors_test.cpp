// Bad input to render and show: a clear message naming file, level and
// plane, exit status 1, and nothing written but what was asked for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "pattern_fixture.hpp"
#include "run_tool.hpp"
#include "test_support.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

// Runs the mvlmap program on unusable input and compares what it prints, its exit status and the
// directory listing with what is expected. The first test walks a table of these rows, each run
// starting from the same prepared directory, so a row's extra files have to be removed before the
// next one. The later tests cover command lines refused outright, and level files that are a FIFO
// or a device, where a run must end by itself instead of waiting for data.
struct error_case {
  const char* what;
  std::vector<std::string> args;
  std::string err;                        // standard error, exactly
  // Empty by default, so a row that leaves it out demands that the run adds no file at all.
  std::vector<std::string> written = {};  // new files in the directory
};

TEST(Errors, EachGivesItsMessageAndExitStatusOne) {
  scratch_dir dir;
  fixture f;
  // Only slots 0 and 2 are filled, which is why the rows below can use 1, 3 and 4 as empty slots.
  f.levels = {pattern_level(0), pattern_level(2)};
  const bytes good = build_file(f);
  write_file(dir.file("E1.MVL"), good);
  // Two bytes short, the file loses only the end of its last plane, level 2's plane I; both levels
  // can still be drawn, so that row expects two pictures as well as status 1.
  write_file(dir.file("CUT.MVL"), bytes(good.begin(), good.end() - 2));
  write_file(dir.file("HEAD.MVL"), bytes(good.begin(), good.begin() + 300));
  write_file(dir.file("TEXT.MVL"), bytes_of("just some text, no level file\n"));
  write_file(dir.file("pal.txt"), bytes_of("1 #ff0000\n2 #00ff0\n"));
  // Taken once all inputs exist; every row's expected listing is built from it.
  const std::vector<std::string> before = list_dir(dir.path());

  // Status 1 doesn't always mean nothing was drawn: with "-l 0 -l 3-4" the two empty slots are
  // reported and level 0 still gets its picture.
  const error_case cases[] = {
      {"no level file", {"render", "TEXT.MVL"}, "mvlmap: TEXT.MVL: not a level file (no header of version 257)\n"},
      {"no level file",
       {"show", "TEXT.MVL", "-l", "0"},
       "mvlmap: TEXT.MVL: not a level file (no header of version 257)\n"},
      {"missing file", {"render", "NONE.MVL"}, "mvlmap: NONE.MVL: cannot open: No such file or directory\n"},
      {"cut in the header",
       {"render", "HEAD.MVL"},
       "mvlmap: HEAD.MVL: truncated: 300 bytes, shorter than the 6408-byte header\n"},
      {"cut in the header",
       {"show", "HEAD.MVL", "-l", "0"},
       "mvlmap: HEAD.MVL: truncated: 300 bytes, shorter than the 6408-byte header\n"},
      {"cut in the last plane",
       {"render", "CUT.MVL", "--scale", "1"},
       "mvlmap: CUT.MVL: level 2, plane I: extends past EOF; drawn hatched\n"
       "mvlmap: CUT.MVL: 2 pictures in ./\n",
       {"CUT-00.png", "CUT-02.png"}},
      {"empty slot",
       {"render", "E1.MVL", "-l", "0", "-l", "3-4", "--scale", "1"},
       "mvlmap: E1.MVL: level 3: slot is empty\nmvlmap: E1.MVL: level 4: slot is empty\n"
       "mvlmap: E1.MVL: 1 picture, ./E1-00.png\n",
       {"E1-00.png"}},
      {"only empty slots", {"render", "E1.MVL", "-l", "1"}, "mvlmap: E1.MVL: level 1: slot is empty\n"},
      {"empty slot", {"show", "E1.MVL", "-l", "1"}, "mvlmap: E1.MVL: level 1: slot is empty\n"},
      {"bad palette",
       {"render", "E1.MVL", "--palette", "pal.txt"},
       "mvlmap: pal.txt:2: colour is not #RRGGBB: \"2 #00ff0\"\n"},
      {"bad palette",
       {"show", "E1.MVL", "-l", "0", "--palette", "pal.txt"},
       "mvlmap: pal.txt:2: colour is not #RRGGBB: \"2 #00ff0\"\n"},
      {"missing palette",
       {"render", "E1.MVL", "--palette", "nope.txt"},
       "mvlmap: nope.txt: cannot open: No such file or directory\n"},
      {"bad level",
       {"render", "E1.MVL", "-l", "100"},
       "mvlmap: -l 100: not a level slot from 0 to 99 or a range such as 0-9\n"},
      {"bad range",
       {"render", "E1.MVL", "-l", "5-2"},
       "mvlmap: -l 5-2: not a level slot from 0 to 99 or a range such as 0-9\n"},
      {"bad level",
       {"show", "E1.MVL", "-l", "100"},
       "mvlmap: -l 100: not a level slot from 0 to 99 or a range such as 0-9\n"},
      {"a range for one level", {"show", "E1.MVL", "-l", "0-9"}, "mvlmap: -l: give exactly one level slot\n"},
      {"bad planes",
       {"render", "E1.MVL", "--planes", "W,X"},
       "mvlmap: --planes W,X: a list of the plane letters W, S and I, such as W,S\n"},
      {"no output directory",
       {"render", "E1.MVL", "-o", "E1.MVL"},
       "mvlmap: E1.MVL: not a directory to write pictures into\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what + std::string(": ") + c.args[0]);
    const run_result r = run_mvlmap(c.args, dir.path());
    EXPECT_EQ(r.status, 1);
    // Holds for rows that write pictures too, since their summary line goes to standard error.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    std::vector<std::string> now = list_dir(dir.path());
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), c.written.begin(), c.written.end());
    // Comparing vectors counts order, and the names were appended at the end: "E1-00.png" has to
    // move ahead of "E1.MVL", as '-' sorts before '.'.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(now, expected);
    // Without this a picture left by one row would show up as an unexpected file in the next.
    for (const std::string& name : c.written) std::remove(dir.file(name).c_str());
  }
}

TEST(Errors, CommandLineMistakesAreRefusedBeforeAnythingIsRead) {
  // Stays empty throughout, so E1.MVL in the rows is just a name and any file found afterwards was
  // made by the run.
  scratch_dir dir;
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"paint", "E1.MVL"},
      {"render"},
      {"render", "E1.MVL", "--scale", "0"},
      {"render", "E1.MVL", "--scale", "33"},
      {"show", "E1.MVL"},
      {"show", "E1.MVL", "-l", "x"},
  };
  for (const auto& args : cases) {
    const run_result r = run_mvlmap(args, dir.path());
    // The first row has no arguments, so args[0] may not be read for it.
    EXPECT_EQ(r.status, 1) << (args.empty() ? "" : args[0]);
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(list_dir(dir.path()).empty());
  }
  // Asking for help or the version is no mistake: status 0, with the text on standard output.
  const run_result help = run_mvlmap({"render", "--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--sheet"), std::string::npos);
  const run_result version = run_mvlmap({"--version"}, dir.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "mvlmap 1.01\n");
}

// A level file that is a FIFO or a device is named with what it is, at
// once: no open or read that waits (a run that waits is killed by timeout,
// status 137), nothing written.
TEST(Errors, ALevelFileThatIsAFifoOrADeviceIsNamedForWhatItIs) {
  scratch_dir dir;
  // Nothing ever opens the other end, so a plain blocking open for reading would wait forever.
  ASSERT_EQ(mkfifo(dir.file("F.MVL").c_str(), 0600), 0);
  // The import command needs a real map as its last argument; it is made before the listing is
  // taken, so it counts as already there.
  ASSERT_EQ(run_mvlmap({"export", SAMPLE_MVL, "-l", "0", "-o", dir.file("E1-00.tmj")}, dir.path()).status, 0);
  const std::vector<std::string> before = list_dir(dir.path());
  struct special_file {
    // hex is the name's bytes as info prints them in file_hex: "F.MVL" gives 46 2e 4d 56 4c.
    std::string name, hex, what;
  };
  const special_file files[] = {{"F.MVL", "462e4d564c", "is a FIFO"},
                                {"/dev/null", "2f6465762f6e756c6c", "is a character device"},
                                {"/dev/zero", "2f6465762f7a65726f", "is a character device"}};
  for (const auto& [name, hex, what] : files) {
    const std::vector<std::string> commands[] = {{"info", name},
                                                 {"render", name},
                                                 {"show", name, "-l", "0"},
                                                 {"export", name, "-l", "0"},
                                                 {"import", name, "-l", "0", "E1-00.tmj"}};
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(command[0] + " " + name);
      // timeout sends KILL, which can't be caught, after 20 seconds; otherwise it passes on the
      // program's own status, so the 1 expected below comes from mvlmap itself.
      std::vector<std::string> args = {"-s", "KILL", "20", MVLMAP_BIN};
      args.insert(args.end(), command.begin(), command.end());
      const run_result r = run_tool("/usr/bin/timeout", args, dir.path());
      EXPECT_EQ(r.status, 1);
      // import alone prints two lines, the failed open and then the assurance that the file was
      // not changed.
      if (command[0] == "import") {
        EXPECT_EQ(r.err, "mvlmap: " + name + ": cannot be opened\nmvlmap: " + name + ": not changed: " + what +
                             ", not a level file\n");
        EXPECT_EQ(r.out, "");
      } else {
        EXPECT_EQ(r.err, "mvlmap: " + name + ": " + what + "\n");
        // info also reports the error as a JSON line on standard output; the other commands
        // checked here leave it empty.
        EXPECT_EQ(r.out, command[0] == "info" ? "{\"file\":\"" + name + "\",\"file_hex\":\"" + hex +
                                                    "\",\"error\":\"" + what + "\"}\n"
                                              : "");
      }
      // Also shows that the FIFO is still there under its name, not replaced by a regular file
      // under another.
      EXPECT_EQ(list_dir(dir.path()), before);
    }
  }
}

}  // namespace
