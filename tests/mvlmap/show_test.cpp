// mvlmap show on a pseudo-terminal (colour) and on a pipe (plain).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "commands/show.hpp"
#include "mvlfiles_internal.hpp"
#include "pattern_fixture.hpp"
#include "run_tool.hpp"
#include "test_support.hpp"

using namespace mavpack;
using namespace mvlmap;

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

// The map lines in colour as a terminal draws them: per column the
// foreground (upper cell) and background (lower cell) colours the
// upper-half block is drawn in. The colours carry from one escape to the
// next, across line ends too, until a reset; a block drawn in a colour
// never set leaves that line empty.
std::vector<std::vector<std::pair<rgb, rgb>>> colour_cells(const std::string& text, int lines) {
  // Starts with the first line already open, and each newline opens the next. The loop ends once
  // there are lines + 1 of them, so the escapes of the legend, which follow the map, are not read.
  std::vector<std::vector<std::pair<rgb, rgb>>> out(1);
  std::optional<rgb> fg, bg;
  // Set by a block that comes while either colour is unset; the line is then emptied at its end,
  // and the callers' check of the number of cells fails.
  bool broken = false;
  for (std::size_t at = 0; at < text.size() && static_cast<int>(out.size()) <= lines;) {
    if (text.compare(at, 2, "\x1b[") == 0) {
      const std::size_t end = text.find('m', at);
      std::vector<unsigned> n;
      std::istringstream params(text.substr(at + 2, end - at - 2));
      // An empty parameter counts as 0, and so does an escape with none at all, ESC[m, which is a
      // reset to a terminal too.
      for (std::string p; std::getline(params, p, ';');) n.push_back(p.empty() ? 0u : std::stoul(p));
      if (n.empty()) n.push_back(0);
      for (std::size_t k = 0; k < n.size(); ++k) {
        if (n[k] == 0) fg = bg = std::nullopt;
        // 38 sets the foreground and 48 the background when 2 and three colour bytes follow. After
        // 38;2;255;255;0 the index moves on by 4, so the last 0 is taken as blue and not as a
        // reset.
        if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
          const rgb c{static_cast<std::uint8_t>(n[k + 2]), static_cast<std::uint8_t>(n[k + 3]),
                      static_cast<std::uint8_t>(n[k + 4])};
          (n[k] == 38 ? fg : bg) = c;
          k += 4;
        }
      }
      at = end + 1;
    } else if (text.compare(at, 3, "\u2580") == 0) {
      broken = broken || !fg || !bg;
      if (!broken) out.back().push_back({*fg, *bg});
      at += 3;
    } else {
      if (text[at] == '\n') {
        if (broken) out.back().clear();
        broken = false;
        out.emplace_back();
      }
      ++at;
    }
  }
  // Drops the line opened by the last newline, and adds empty ones when the text was too short, so
  // callers may index all the lines they asked for.
  out.resize(static_cast<std::size_t>(lines));
  return out;
}

TEST_F(ShowPattern, TerminalGetsTwoRowsALineInTrueColour) {
  // An empty NO_COLOR leaves colour on, and setting it here keeps the result free of the
  // environment the tests run in.
  const run_result r = run_mvlmap({"show", "E1.MVL", "-l", "6", "--palette", "pal.txt"}, dir.path(),
                                  output_to::terminal, {"NO_COLOR="});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 65u);
  const auto drawn = colour_cells(r.out, 64);
  for (int row = 0; row < 64; ++row) {
    const auto& cells = drawn[static_cast<std::size_t>(row)];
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
  // The swatch is two spaces on the value's colour, closed by a reset before the text. The palette
  // names 9 as key; 4 gets no label, so its line ends after the count.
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
    // Five legend lines give five characters, so no two values share one. If they did, the map
    // would have fewer entries than there are lines.
    EXPECT_EQ(value_of.size(), 5u);
    EXPECT_NE(lines[65].find("cells  wall"), std::string::npos) << lines[65];  // 1 is the most common
    for (int row = 0; row < 64; ++row) {
      const std::string& line = lines[static_cast<std::size_t>(row)];
      ASSERT_EQ(line.size(), 128u) << row;
      // In plain text a line shows the upper of its two rows here, so the even map rows are
      // compared and the odd ones are not.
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
  // The stripes repeat every four columns and move by one from row to row. Two rows together cover
  // three columns of four, which leaves one blank in four on the first text line.
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 65u);
  // Stripes two cells wide on every map row; a text line shows the lower
  // row's stripe where the upper row has none.
  EXPECT_EQ(lines[0].substr(0, 8), "// /// /");
  EXPECT_EQ(lines[64], "Level 02: Pattern 2");
}

TEST_F(ShowPattern, SeveralFilesEachUnderItsNameAndTheOnesThatFailSaidAndPassedOver) {
  fixture other;
  other.levels = {pattern_level(0)};
  other.levels[0].name = "Other";
  // One changed cell makes the two maps differ, so that output in the wrong order or taken twice
  // from one file cannot pass.
  set_word(other.levels[0].planes[0], 0, 0, 3);
  write_file(dir.file("E2.MVL"), build_file(other));
  fixture only_six;
  only_six.levels = {pattern_level(6)};
  write_file(dir.file("E3.MVL"), build_file(only_six));
  write_file(dir.file("BAD.MVL"), bytes_of("not a level file"));
  // A single file is shown without its name above it; the headings and the blank line between
  // files are added when the two outputs are joined.
  auto alone = [&](const std::string& file) {
    const run_result r = run_mvlmap({"show", file, "-l", "0", "--palette", "pal.txt"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  const std::string both = "E1.MVL:\n" + alone("E1.MVL") + "\nE2.MVL:\n" + alone("E2.MVL");
  ASSERT_NE(alone("E1.MVL"), alone("E2.MVL"));
  const run_result good = run_mvlmap({"show", "E1.MVL", "E2.MVL", "-l", "0", "--palette", "pal.txt"}, dir.path());
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.err, "");
  EXPECT_EQ(good.out, both);
  // The failing files stand before, between and after the good ones. The output must equal that of
  // the good ones alone, with no heading or stray blank line for the others, and the errors come
  // in the order of the arguments.
  const run_result mixed = run_mvlmap({"show", "BAD.MVL", "E1.MVL", "E3.MVL", "E2.MVL", "missing.MVL", "-l", "0",
                                       "--palette", "pal.txt"},
                                      dir.path());
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(mixed.err,
            "mvlmap: BAD.MVL: not a level file (no header of version 257)\n"
            "mvlmap: E3.MVL: level 0: slot is empty\n"
            "mvlmap: missing.MVL: cannot open: No such file or directory\n");
  EXPECT_EQ(mixed.out, both);
  // A choice that is wrong for every file is said once.
  const run_result bad_level = run_mvlmap({"show", "E1.MVL", "E2.MVL", "-l", "100"}, dir.path());
  EXPECT_EQ(bad_level.status, 1);
  EXPECT_EQ(bad_level.err, "mvlmap: -l 100: not a level slot from 0 to 99 or a range such as 0-9\n");
  EXPECT_EQ(bad_level.out, "");
  // A name goes to a terminal with its control bytes escaped.
  write_file(dir.file("E\a.MVL"), build_file(other));
  const run_result tty = run_mvlmap({"show", "E1.MVL", "E\a.MVL", "-l", "0"}, dir.path(), output_to::terminal);
  EXPECT_EQ(tty.status, 0) << tty.err;
  EXPECT_EQ(tty.out.rfind("E1.MVL:\n", 0), 0u);
  EXPECT_NE(tty.out.find("\nE\\x07.MVL:\n"), std::string::npos);
}

// Walls of 1, but for blocks that hold other values: at 64 columns a half
// line stands for 2 × 2 cells, at 32 for 4 × 4.
std::uint16_t block_wall(int x, int y) {
  // 2 × 2: three 2s; 3 and 2 twice each, 3 read first; a lone 2.
  static const std::uint16_t corner[2][6] = {{2, 2, 3, 2, 2, 1}, {2, 1, 2, 3, 1, 1}};
  // Indexed as [y][x]. Read in 2 × 2 blocks the corner gives 2, then 3 on a tie of two each, then
  // 1, as the lone 2 loses to three 1s.
  if (x < 6 && y < 2) return corner[y][x];
  // 4 × 4: seven 3s read first, then nine 2s.
  if (x >= 8 && x < 12 && y >= 8 && y < 12) return (y - 8) * 4 + (x - 8) < 7 ? 3 : 2;
  // 4 × 4: eight 3s above eight 2s.
  if (x >= 16 && x < 20 && y < 4) return y < 2 ? 3 : 2;
  return 1;
}

struct ShowBlocks : ::testing::Test {
  scratch_dir dir;
  void SetUp() override {
    fixture f;
    fixture_level l;
    l.slot = 0;
    l.planes[0] = plane_of(block_wall);
    // Objects and info are zero everywhere, which lets the walls show in each cell.
    l.planes[1] = l.planes[2] = zero_plane();
    f.levels = {l};
    write_file(dir.file("B.MVL"), build_file(f));
    write_file(dir.file("pal.txt"), bytes_of(pattern_palette));
  }
  // Goes to run_child itself because run_mvlmap has no parameter for the width of the terminal.
  // The file, level and palette are fixed, and args is added behind them. The default env empties
  // NO_COLOR, so the output is coloured unless a case says otherwise.
  run_result on_terminal(std::vector<std::string> args, unsigned short columns,
                         const std::vector<std::string>& env = {"NO_COLOR="}) {
    child_command c;
    c.argv = {MVLMAP_BIN, "show", "B.MVL", "-l", "0", "--palette", "pal.txt"};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.cwd = dir.path();
    c.env = env;
    c.out = sink::terminal;
    c.terminal_columns = columns;
    return run_child(c);
  }
};

TEST_F(ShowBlocks, EachColumnTakesTheColourMostOfItsCellsHaveTiesToTheFirstRead) {
  const struct {
    int columns;
    // Two half lines make a text line, and places not listed are wall, value 1. At 32 columns the
    // block at (8, 8) goes to 2 with nine cells against seven, though 3 is read first, and the one
    // at (16, 0) is a tie of eight that 3 wins by being first.
    std::map<std::pair<int, int>, std::uint16_t> not_wall;  // (column, half line): value
  } cases[] = {
      {64,
       {{{0, 0}, 2},
        {{1, 0}, 3},
        {{4, 4}, 3},
        {{5, 4}, 3},
        {{4, 5}, 2},
        {{5, 5}, 2},
        {{8, 0}, 3},
        {{8, 1}, 2},
        {{9, 0}, 3},
        {{9, 1}, 2}}},
      {32, {{{2, 2}, 2}, {{4, 0}, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    // The terminal has 200 columns, so the narrower map comes from --width. The legend counts 23
    // cells of 2 at either width: 6 in the corner, 9 in the block at (8, 8) and 8 in the one at
    // (16, 0).
    const run_result r = on_terminal({"--width", std::to_string(c.columns)}, 200);
    ASSERT_EQ(r.status, 0) << r.err;
    // Each half line is as many cells high as a column is wide, so 64 columns need 64 half lines
    // in 32 text lines, and 32 columns need 16.
    const int lines = c.columns / 2;
    EXPECT_EQ(lines_of(r.out)[static_cast<std::size_t>(lines)], "Level 00: Level");
    const auto drawn = colour_cells(r.out, lines);
    for (int line = 0; line < lines; ++line) {
      const auto& cells = drawn[static_cast<std::size_t>(line)];
      ASSERT_EQ(cells.size(), static_cast<std::size_t>(c.columns)) << line;
      for (int x = 0; x < c.columns; ++x)
        for (int half = 0; half < 2; ++half) {
          const auto it = c.not_wall.find({x, 2 * line + half});
          const rgb want = known(it != c.not_wall.end() ? it->second : 1);
          const auto& cell = cells[static_cast<std::size_t>(x)];
          ASSERT_EQ(half == 0 ? cell.first : cell.second, want) << x << "," << 2 * line + half;
        }
    }
    // The legend counts every cell still.
    EXPECT_NE(r.out.find(" 0x0002    23 cells\n"), std::string::npos) << r.out;
  }
}

TEST_F(ShowBlocks, WidthsOf128AndMoreDrawEveryCellAsBefore) {
  const run_result piped = run_mvlmap({"show", "B.MVL", "-l", "0"}, dir.path());
  ASSERT_EQ(piped.status, 0);
  ASSERT_EQ(lines_of(piped.out)[0].size(), 128u);
  const run_result tty = on_terminal({}, 200);
  ASSERT_EQ(colour_cells(tty.out, 64)[0].size(), 128u);
  for (const char* width : {"128", "129", "1000"}) {
    EXPECT_EQ(run_mvlmap({"show", "B.MVL", "-l", "0", "--width", width}, dir.path()).out, piped.out) << width;
    EXPECT_EQ(on_terminal({"--width", width}, 200).out, tty.out) << width;
  }
}

TEST_F(ShowBlocks, ATerminalGetsItsOwnWidthAndAPipe128) {
  // The terminal's own width goes before COLUMNS; COLUMNS serves when the terminal has none to
  // give, and an empty or unreadable COLUMNS gives 80. A terminal of 5 columns is drawn at 8, the
  // least width, and plain text follows the terminal as colour does.
  const struct {
    unsigned short columns;  // as the terminal says; 0 when it cannot say
    std::vector<std::string> env;
    const char* drawn_as;  // --width
  } cases[] = {
      {64, {"NO_COLOR=", "COLUMNS=40"}, "64"},
      {0, {"NO_COLOR=", "COLUMNS=40"}, "40"},
      {0, {"NO_COLOR=", "COLUMNS="}, "80"},
      {0, {"NO_COLOR=", "COLUMNS=x"}, "80"},
      {5, {"NO_COLOR="}, "8"},
      {90, {"NO_COLOR=1"}, "90"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " " + c.env.back());
    const run_result r = on_terminal({}, c.columns, c.env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, on_terminal({"--width", c.drawn_as}, 200, c.env).out);
  }
  const run_result narrow = on_terminal({}, 64);
  EXPECT_EQ(colour_cells(narrow.out, 32)[31].size(), 64u);
  const run_result piped = run_mvlmap({"show", "B.MVL", "-l", "0"}, dir.path(), output_to::pipe, {"COLUMNS=40"});
  EXPECT_EQ(lines_of(piped.out)[63].size(), 128u);
}

TEST_F(ShowBlocks, AWidthUnder8IsRefused) {
  for (const char* width : {"7", "0", "-3"}) {
    const run_result r = run_mvlmap({"show", "B.MVL", "-l", "0", "--width", width}, dir.path());
    EXPECT_EQ(r.status, 1) << width;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(std::string("--width: takes 8 or more, not ") + width + "\n", 0), 0u) << r.err;
  }
  // The least width that is taken: 8 columns make 4 text lines, so the name is the line with index
  // 4.
  const run_result eight = run_mvlmap({"show", "B.MVL", "-l", "0", "--width", "8"}, dir.path());
  EXPECT_EQ(eight.status, 0);
  const std::vector<std::string> lines = lines_of(eight.out);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0].size(), 8u);
  EXPECT_EQ(lines[4], "Level 00: Level");
}

// The form colour output had before an escape came only where a colour
// changes: both escapes before every block and a full reset at every line
// end. The name and the legend after the map as show writes them.
std::string every_cell_form(draw_job& job, int slot, const std::string& shown_text) {
  const level_planes lp = read_for_drawing(job, slot);
  auto colour = [&](const cell_look& c) {
    if (c.hatched == hatch::stripe) return hatch_colour;
    if (c.hatched == hatch::gap) return hatch_ground;
    return job.pal.colour(c.value);
  };
  std::string out;
  for (int row = 0; row < map_side; row += 2) {
    for (int x = 0; x < map_side; ++x) {
      const rgb f = colour(top_cell(lp, job.planes, x, row)), b = colour(top_cell(lp, job.planes, x, row + 1));
      char buf[64];
      std::snprintf(buf, sizeof buf, "\x1b[38;2;%u;%u;%um\x1b[48;2;%u;%u;%um", f.r, f.g, f.b, b.r, b.g, b.b);
      out += buf;
      out += "\u2580";
    }
    out += "\x1b[0m\n";
  }
  // Moves past the 64 newlines that end the map lines; what is left of show's own text is the name
  // and the legend, so the two forms differ in the map alone.
  std::size_t after_map = 0;
  for (int line = 0; line < map_side / 2; ++line) after_map = shown_text.find('\n', after_map) + 1;
  return out + shown_text.substr(after_map);
}

struct sample_level {
  int slot;
  std::string shown, every_cell;
};

std::vector<sample_level> sample_levels() {
  draw_options all;
  all.file = SAMPLE_MVL;
  draw_job job;
  EXPECT_TRUE(start_drawing(all, &job));
  std::vector<sample_level> out;
  for (int slot : job.levels) {
    show_request r;
    r.drawing.file = SAMPLE_MVL;
    r.level = std::to_string(slot);
    r.style = text_style::colour;
    r.escape = true;
    const show_result shown_level = show(r);
    EXPECT_TRUE(shown_level.ok()) << slot;
    out.push_back({slot, shown_level.text, every_cell_form(job, slot, shown_level.text)});
  }
  return out;
}

// What a terminal emulator holds after the bytes: every cell's character
// and colours, as tmux captures its pane.
class tmux_screen {
 public:
  // A session of its own keeps the server up between the pictures: a server
  // that ends with its last session can still be shutting down when the next
  // picture's session asks for it.
  tmux_screen() : tmux_("tmux -S '" + dir_.file("socket") + "' -f /dev/null ") {
    EXPECT_EQ(std::system((tmux_ + "new-session -d -s keep 'exec sleep 3600'").c_str()), 0);
  }
  // The keep session would hold the server up for an hour. This body runs before the members go,
  // so the server is stopped while the directory with its socket still exists.
  ~tmux_screen() { std::system((tmux_ + "kill-server 2>/dev/null").c_str()); }
  tmux_screen(const tmux_screen&) = delete;
  tmux_screen& operator=(const tmux_screen&) = delete;

  std::string drawn(const std::string& text) {
    // A new name for each picture, used for the input file, the session and the signal, so that
    // one picture cannot be taken for another.
    const std::string name = "s" + std::to_string(++sessions_);
    write_file(dir_.file(name), bytes_of(text));
    // The signal says that cat has written all the text. The sleep keeps the pane open until it is
    // captured, as a session ends with its last command.
    const std::string shell = "cat '" + dir_.file(name) + "'; tmux wait-for -S " + name + "; exec sleep 60";
    const std::string capture = dir_.file(name + ".screen");
    // A screen of 140 columns holds the 128 of the map without wrapping. The first step to fail
    // ends the chain and shows in the status. The wait comes before the capture, which could
    // otherwise take a half drawn screen.
    const std::string cmd = tmux_ + "new-session -d -x 140 -y 80 -s " + name + " \"" + shell + "\" && " + tmux_ +
                            "wait-for " + name + " && " + tmux_ + "capture-pane -p -e -J -t " + name +
                            " -S 0 -E 79 >'" + capture + "' && " + tmux_ + "kill-session -t " + name;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return read_text(capture);
  }

 private:
  scratch_dir dir_;
  std::string tmux_;
  int sessions_ = 0;
};

TEST(ShowSample, EachColourIsWrittenOnlyWhereItChangesAndTheTerminalShowsTheSameCells) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const std::vector<sample_level> levels = sample_levels();
  ASSERT_FALSE(levels.empty());
  tmux_screen screen;
  for (const sample_level& l : levels) {
    const std::string before = screen.drawn(l.every_cell);
    // The capture must hold true colours, or two pictures without colour could compare equal.
    EXPECT_NE(before.find("\x1b[38;2;"), std::string::npos) << l.slot << ": " << before;
    EXPECT_EQ(screen.drawn(l.shown), before) << l.slot;
    // The saving is asked for in numbers: show may write at most a third of the bytes of the form
    // with both escapes at every block.
    EXPECT_LE(3 * l.shown.size(), l.every_cell.size()) << l.slot;
  }
}

}  // namespace
