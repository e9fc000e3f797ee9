// info, render and show called as functions: a request in, a result out,
// with each problem as data (file, level, plane) and the output as text.
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <string_view>
#include <vector>

#include "commands/info.hpp"
#include "commands/render.hpp"
#include "commands/show.hpp"
#include "commands/tiled_install.hpp"
#include "mvlfiles_internal.hpp"
#include "pattern_fixture.hpp"
#include "pictures/png_image.hpp"
#include "test_support.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

// Level 0 whole; level 1 with an objects plane that does not expand.
struct Commands : ::testing::Test {
  scratch_dir dir;
  std::string bad, not_level;
  // Runs before each test, so each one starts with a scratch directory holding exactly BAD.MVL and
  // notes.txt. Tests that expect nothing to be written compare the listing with these two names.
  void SetUp() override {
    fixture f;
    fixture_level broken = pattern_level(1);
    // The runs are marked with 0x1111 while the level is read with tag abcd, so the codec does not
    // see them as runs and the plane misses its 32768 bytes. Index 1 is the plane reported as S.
    broken.planes[1] = compress(single(1, 1, 9), 0x1111);  // tag mismatch
    f.levels = {pattern_level(0), broken};
    bad = dir.file("BAD.MVL");
    write_file(bad, build_file(f));
    not_level = dir.file("notes.txt");
    write_file(not_level, bytes_of("no level file at all, but longer than nothing\n"));
  }
};

// A failed ASSERT_EQ leaves this helper before problems[0] is touched, but the calling test
// carries on with its own checks.
void expect_plane_problem(const std::vector<draw_problem>& problems, const std::string& file) {
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].level, 1);
  EXPECT_EQ(problems[0].plane, 1);
  EXPECT_EQ(problems[0].why, "does not expand to 32768 bytes with tag abcd");
  EXPECT_EQ(problems[0].line, file + ": level 1, plane S: " + problems[0].why + "; drawn hatched");
}

TEST_F(Commands, RenderListsThePicturesAndAHatchedPlaneAsData) {
  render_request r;
  r.drawing.file = bad;
  r.out_dir = dir.file("out");
  r.scale = 1;
  const render_result got = render_levels(r);
  // One bad plane makes the whole result not ok, yet both pictures are still written: a problem in
  // a plane does not stop the drawing.
  EXPECT_FALSE(got.ok());
  expect_plane_problem(got.problems, bad);
  EXPECT_EQ(got.written, (std::vector<std::string>{r.out_dir + "/BAD-00.png", r.out_dir + "/BAD-01.png"}));
  image img;
  std::string err;
  EXPECT_TRUE(read_png(r.out_dir + "/BAD-01.png", &img, &err)) << err;

  // The same request with sheet set gives one picture for the whole file, so its name carries no
  // slot number.
  r.sheet = true;
  const render_result sheet = render_levels(r);
  expect_plane_problem(sheet.problems, bad);
  EXPECT_EQ(sheet.written, std::vector<std::string>{r.out_dir + "/BAD.png"});
}

TEST_F(Commands, RenderOfNoLevelFileWritesNothingAndSaysWhy) {
  render_request r;
  r.drawing.file = not_level;
  r.out_dir = dir.file("out");
  const render_result got = render_levels(r);
  EXPECT_TRUE(got.written.empty());
  ASSERT_EQ(got.problems.size(), 1u);
  // -1 in level and plane marks a problem of the file as a whole, as no level was reached.
  EXPECT_EQ(got.problems[0].level, -1);
  EXPECT_EQ(got.problems[0].plane, -1);
  EXPECT_EQ(got.problems[0].line, not_level + ": not a level file (no header of version 257)");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"BAD.MVL", "notes.txt"}));  // no out/
}

TEST_F(Commands, ShowGivesTheCellsAndAHatchedPlaneAsData) {
  show_request r;
  r.drawing.file = bad;
  r.level = "1";
  const show_result got = show(r);
  expect_plane_problem(got.problems, bad);
  r.level = "0";
  const show_result whole = show(r);
  EXPECT_TRUE(whole.ok());
  // Plain text, 64 lines of 128 cells, then the level's name; the
  // objects' hatching shows in the broken level only.
  ASSERT_GT(got.text.size(), 64u * 129u);
  ASSERT_GT(whole.text.size(), 64u * 129u);
  std::size_t hatched = 0, hatched_whole = 0;
  for (std::size_t line = 0; line < 64; ++line) {
    // A line takes 129 characters, 128 cells and the newline, so the newlines sit at 128, 257 and
    // so on. The size checks above keep these indexes inside the text.
    EXPECT_EQ(got.text[line * 129 + 128], '\n');
    EXPECT_EQ(whole.text[line * 129 + 128], '\n');
    for (std::size_t x = 0; x < 128; ++x) {
      hatched += got.text[line * 129 + x] == '/';
      hatched_whole += whole.text[line * 129 + x] == '/';
    }
  }
  // The hatching character is '/'. Counting it in the whole level too proves that it stands for
  // the broken plane and is not part of ordinary drawing.
  EXPECT_GT(hatched, 0u);
  EXPECT_EQ(hatched_whole, 0u);
  EXPECT_EQ(got.text[0], '/');
  // The name starts after the 64 lines, at 64 * 129 = 8256, and "Level 01: Pattern 1" is 19
  // characters long.
  EXPECT_EQ(got.text.substr(64 * 129, 19), "Level 01: Pattern 1");
  EXPECT_EQ(whole.text.substr(64 * 129, 19), "Level 00: Pattern 0");
}

TEST_F(Commands, ShowOfNoLevelFileGivesNoText) {
  show_request r;
  r.drawing.file = not_level;
  r.level = "0";
  const show_result got = show(r);
  EXPECT_EQ(got.text, "");
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_EQ(got.problems[0].line, not_level + ": not a level file (no header of version 257)");
}

// Lines and messages in the order they reach it, as on one merged stream.
struct recording_sink final : info_sink {
  // One entry per write call, so a test can tell how the lines were grouped, which merged alone
  // would hide.
  std::vector<std::string> pieces;
  std::string merged;
  bool lines = false;
  bool refuse = false;
  bool write(std::string_view text) override {
    pieces.emplace_back(text);
    merged += text;
    // A refused write is still recorded; just the return value tells the caller that it failed.
    return !refuse;
  }
  // The "! " prefix tells messages from output lines once both are in merged.
  void message(const std::string& line) override { merged += "! " + line + "\n"; }
  bool line_by_line() const override { return lines; }
};

TEST_F(Commands, InfoSaysPerFileWhatHappenedAndKeepsLinesBeforeMessages) {
  recording_sink out;
  const info_result got = describe_files({{bad, not_level, bad}}, out);
  ASSERT_EQ(got.files.size(), 3u);
  // BAD.MVL counts as ok here although one of its planes does not expand: info succeeds where
  // render and show report a problem.
  EXPECT_TRUE(got.files[0].ok);
  EXPECT_FALSE(got.files[1].ok);
  EXPECT_EQ(got.files[1].file, not_level);
  EXPECT_EQ(got.files[1].error, "not a level file (no header of version 257)");
  EXPECT_TRUE(got.files[2].ok);
  EXPECT_FALSE(got.ok());
  EXPECT_FALSE(got.write_failed);

  // Cuts merged at its newlines. Text after the last newline would be dropped, so the count of
  // four below covers finished lines.
  const std::vector<std::string> merged = [&] {
    std::vector<std::string> v;
    std::size_t at = 0;
    for (std::size_t nl; (nl = out.merged.find('\n', at)) != std::string::npos; at = nl + 1)
      v.push_back(out.merged.substr(at, nl - at));
    return v;
  }();
  ASSERT_EQ(merged.size(), 4u);
  const nlohmann::json first = nlohmann::json::parse(merged[0]);
  EXPECT_EQ(first.at("file"), bad);
  ASSERT_EQ(first.at("levels").size(), 2u);
  EXPECT_EQ(first.at("levels").at(1).at("slot"), 1);
  EXPECT_EQ(nlohmann::json::parse(merged[1]).at("error"), got.files[1].error);
  // The message follows the JSON line of the same file, so lines held back for a larger piece have
  // to be written out before a message is sent.
  EXPECT_EQ(merged[2], "! " + not_level + ": " + got.files[1].error);
  // The same file described again after a failure gives the same line, so nothing of the failed
  // file carries over.
  EXPECT_EQ(merged[3], merged[0]);
  // Into a file the lines go in pieces larger than one line.
  EXPECT_EQ(out.pieces.size(), 2u);

  // With line_by_line() true the lines are not gathered: two files give two writes, each one whole
  // line with its newline.
  recording_sink terminal;
  terminal.lines = true;
  describe_files({{bad, bad}}, terminal);
  EXPECT_EQ(terminal.pieces, (std::vector<std::string>{merged[0] + "\n", merged[0] + "\n"}));
}

TEST_F(Commands, InfoSaysWhenItsLinesCouldNotBeWritten) {
  recording_sink full;
  full.refuse = true;
  const info_result got = describe_files({{bad}}, full);
  ASSERT_EQ(got.files.size(), 1u);
  // Reading and writing are judged apart: the file was described without trouble, and write_failed
  // alone makes the overall result not ok.
  EXPECT_TRUE(got.files[0].ok);
  EXPECT_TRUE(got.write_failed);
  EXPECT_FALSE(got.ok());
}

// $XDG_CONFIG_HOME for one test, the old value back after it.
struct config_home {
  std::string old;
  // Tells an unset variable from one set to the empty string, so that the destructor can put back
  // either state.
  bool had;
  explicit config_home(const std::string& dir) : had(std::getenv("XDG_CONFIG_HOME") != nullptr) {
    // Copied before setenv runs, as the pointer from getenv may no longer be valid once the
    // environment changes.
    if (had) old = std::getenv("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  // Runs also when a failed ASSERT leaves the test early, so later tests in the same process see
  // the old environment.
  ~config_home() {
    if (had)
      setenv("XDG_CONFIG_HOME", old.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
};

TEST_F(Commands, TiledInstallPrintsInstallsAndUninstallsForTheGivenProgram) {
  const config_home home(dir.file("config"));
  const std::string path = dir.file("config") + "/tiled/extensions/mavorn.js";
  tiled_install_request r;
  r.program = "/opt/games/bin/mvlmap";
  r.print = true;
  const tiled_install_result shown = tiled_install(r);
  EXPECT_TRUE(shown.ok);
  EXPECT_TRUE(shown.lines.empty());
  // rfind with position 0 asks whether the text starts with the path and a blank line; the script
  // itself follows.
  ASSERT_EQ(shown.printed.rfind(path + "\n\n", 0), 0u) << shown.printed.substr(0, 200);
  EXPECT_NE(shown.printed.find(r.program), std::string::npos);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"BAD.MVL", "notes.txt"}));  // wrote nothing

  r.print = false;
  const tiled_install_result installed = tiled_install(r);
  EXPECT_TRUE(installed.ok);
  EXPECT_EQ(installed.lines, std::vector<std::string>{
                                 path + ": installed; Tiled opens MAVORN level files once it is started again"});
  EXPECT_EQ(installed.printed, "");
  // Skipping the path and its two newlines leaves the script, so what is printed is byte for byte
  // what gets installed.
  EXPECT_EQ(read_file(path), bytes_of(shown.printed.substr(path.size() + 2)));

  r.uninstall = true;
  EXPECT_EQ(tiled_install(r).lines, std::vector<std::string>{path + ": removed"});
  // Uninstalling twice is not an error: the second call finds no file, says so and stays ok.
  const tiled_install_result again = tiled_install(r);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.lines, std::vector<std::string>{path + ": not installed"});
}

TEST_F(Commands, TiledInstallWhereNoDirectoryCanBeMadeFails) {
  // No directory can be created below a regular file, whoever runs the test, so this fails even
  // for a user to whom permissions do not apply.
  const config_home home(not_level);  // a file, not a directory
  tiled_install_request r;
  r.program = "/usr/bin/mvlmap";
  const tiled_install_result got = tiled_install(r);
  EXPECT_FALSE(got.ok);
  ASSERT_EQ(got.lines.size(), 1u);
  EXPECT_NE(got.lines[0].find(not_level), std::string::npos) << got.lines[0];
  EXPECT_EQ(got.printed, "");
}

}  // namespace
