// mvlmap show on a pseudo-terminal (colour) and on a pipe (plain).
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "pattern_fixture.hpp"
#include "run_tool.hpp"
#include "mvlfiles_internal.hpp"
#include "test_support.hpp"

using namespace mavpack;

namespace {

// What the top of a pattern cell shows: info, else objects, else walls.
std::uint16_t top_value(int x, int y) {
  if (x == info_x && y == info_y) return 4;
  if (x == obj_x && y == obj_y) return 9;
  return wall(x, y);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

struct ShowPattern : ::testing::Test {
  scratch_dir dir;
  void SetUp() override {
    fixture f;
    f.levels = {pattern_level(0), pattern_level(6)};
    write_file(dir.file("E1.MVL"), build_file(f));
    write_file(dir.file("pal.txt"), bytes_of(pattern_palette));
  }
};

// One map line in colour: per column the foreground (upper cell) and
// background (lower cell) colours before the upper-half block.
std::vector<std::pair<rgb, rgb>> colour_cells(const std::string& line) {
  std::vector<std::pair<rgb, rgb>> cells;
  const std::string block = "\u2580";
  std::size_t at = 0;
  for (std::size_t end; (end = line.find(block, at)) != std::string::npos; at = end + block.size()) {
    unsigned f[3], b[3];
    const std::string seg = line.substr(at, end - at);
    if (std::sscanf(seg.c_str(), "\x1b[38;2;%u;%u;%um\x1b[48;2;%u;%u;%um", &f[0], &f[1], &f[2], &b[0],
                    &b[1], &b[2]) != 6)
      return {};
    cells.push_back({rgb{static_cast<std::uint8_t>(f[0]), static_cast<std::uint8_t>(f[1]),
                         static_cast<std::uint8_t>(f[2])},
                     rgb{static_cast<std::uint8_t>(b[0]), static_cast<std::uint8_t>(b[1]),
                         static_cast<std::uint8_t>(b[2])}});
  }
  EXPECT_EQ(line.substr(at), "\x1b[0m");
  return cells;
}

TEST_F(ShowPattern, TerminalGetsTwoRowsALineInTrueColour) {
  const run_result r = run_mvlmap({"show", "E1.MVL", "-l", "6", "--palette", "pal.txt"}, dir.path(),
                                   output_to::terminal, {"NO_COLOR="});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 65u);
  for (int row = 0; row < 64; ++row) {
    const auto cells = colour_cells(lines[static_cast<std::size_t>(row)]);
    ASSERT_EQ(cells.size(), 128u) << row;
    for (int x = 0; x < 128; ++x) {
      ASSERT_EQ(cells[static_cast<std::size_t>(x)].first, known(top_value(x, 2 * row))) << x << "," << row;
      ASSERT_EQ(cells[static_cast<std::size_t>(x)].second, known(top_value(x, 2 * row + 1))) << x << "," << row;
    }
  }
  EXPECT_EQ(lines[64], "Level 06: Pattern 6");
  // The legend: a swatch in the value's colour, the value, its count, its label.
  ASSERT_EQ(lines.size(), 70u);
  EXPECT_NE(lines[65].find("\x1b[48;2;"), std::string::npos);
  EXPECT_NE(r.out.find("\x1b[48;2;255;255;0m  \x1b[0m 0x0009     1 cells  key\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\x1b[48;2;0;255;255m  \x1b[0m 0x0004     1 cells\n"), std::string::npos);
}

TEST_F(ShowPattern, PipeAndNoColorGivePlainCharacters) {
  const run_result piped = run_mvlmap({"show", "E1.MVL", "-l", "0", "--palette", "pal.txt"}, dir.path());
  const run_result no_colour = run_mvlmap({"show", "E1.MVL", "-l", "0", "--palette", "pal.txt"}, dir.path(),
                                           output_to::terminal, {"NO_COLOR=1"});
  for (const run_result* r : {&piped, &no_colour}) {
    ASSERT_EQ(r->status, 0) << r->err;
    EXPECT_EQ(r->out.find('\x1b'), std::string::npos);
    const std::vector<std::string> lines = lines_of(r->out);
    ASSERT_EQ(lines.size(), 70u) << r->out;
    EXPECT_EQ(lines[64], "Level 00: Pattern 0");
    // The legend says which character stands for which value.
    std::map<char, std::uint16_t> value_of;
    for (std::size_t i = 65; i < lines.size(); ++i) {
      char symbol = 0;
      unsigned value = 0;
      ASSERT_EQ(std::sscanf(lines[i].c_str(), "  %c 0x%x", &symbol, &value), 2) << lines[i];
      value_of[symbol] = static_cast<std::uint16_t>(value);
    }
    EXPECT_EQ(value_of.size(), 5u);
    EXPECT_NE(lines[65].find("cells  wall"), std::string::npos) << lines[65];  // 1 is the most common
    for (int row = 0; row < 64; ++row) {
      const std::string& line = lines[static_cast<std::size_t>(row)];
      ASSERT_EQ(line.size(), 128u) << row;
      for (int x = 0; x < 128; ++x)
        ASSERT_EQ(value_of[line[static_cast<std::size_t>(x)]], top_value(x, 2 * row)) << x << "," << row;
    }
  }
  EXPECT_EQ(piped.out, no_colour.out);
}

TEST_F(ShowPattern, UnreadablePlaneIsHatchedAndReported) {
  fixture f;
  fixture_level l = pattern_level(2);
  l.force[0] = true;  // the walls plane runs past the end of the file
  l.start[0] = header_size + 0x10000;
  l.length[0] = raw_plane_size;
  f.levels = {l};
  write_file(dir.file("BAD.MVL"), build_file(f));
  const run_result r = run_mvlmap({"show", "BAD.MVL", "-l", "2"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mvlmap: BAD.MVL: level 2, plane W: extends past EOF; drawn hatched\n");
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 65u);
  // Stripes two cells wide on every map row; a text line shows the lower
  // row's stripe where the upper row has none.
  EXPECT_EQ(lines[0].substr(0, 8), "// /// /");
  EXPECT_EQ(lines[64], "Level 02: Pattern 2");
}

}  // namespace
