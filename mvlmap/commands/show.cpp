#include "commands/show.hpp"

#include "commands/commands.hpp"

#include <CLI/CLI.hpp>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>

#include "mavpack/level_name.hpp"
#include "mavpack/shown.hpp"
#include "pictures/cell_grid.hpp"
#include "pictures/draw_job.hpp"
#include "pictures/palette.hpp"
#include "support/selection.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

constexpr std::size_t legend_entries = 10;
// Plain output gives the most common values these characters, in order;
// 0 is always '.', rarer values '?' and hatching '/'.
constexpr const char plain_symbols[] = "#@%&*+=ox:";

struct legend_entry {
  std::uint16_t value;
  std::size_t cells;
};

std::vector<legend_entry> most_common(const level_planes& lp, const plane_set& planes) {
  std::map<std::uint16_t, std::size_t> counts;
  for (int y = 0; y < map_side; ++y)
    for (int x = 0; x < map_side; ++x) {
      const cell_look c = top_cell(lp, planes, x, y);
      if (c.hatched == hatch::none) ++counts[c.value];
    }
  std::vector<legend_entry> all;
  for (const auto& [v, n] : counts) all.push_back({v, n});
  std::stable_sort(all.begin(), all.end(),
                   [](const legend_entry& a, const legend_entry& b) { return a.cells > b.cells; });
  if (all.size() > legend_entries) all.resize(legend_entries);
  return all;
}

void append_colour(std::string* out, int layer, rgb c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "\x1b[%d;2;%u;%u;%um", layer, c.r, c.g, c.b);
  *out += buf;
}

// The colours the terminal holds from one cell to the next (they carry over
// line feeds too): an escape only where one changes, one sequence when both
// do. Unknown after a reset.
struct pen {
  rgb fg{}, bg{};
  bool known = false;

  void cell(std::string* out, rgb f, rgb b) {
    const bool new_fg = !known || fg != f, new_bg = !known || bg != b;
    if (!new_fg && !new_bg) return;
    char buf[48];
    if (new_fg && new_bg)
      std::snprintf(buf, sizeof buf, "\x1b[38;2;%u;%u;%u;48;2;%u;%u;%um", f.r, f.g, f.b, b.r, b.g, b.b);
    else
      std::snprintf(buf, sizeof buf, "\x1b[%d;2;%u;%u;%um", new_fg ? 38 : 48, new_fg ? f.r : b.r,
                    new_fg ? f.g : b.g, new_fg ? f.b : b.b);
    *out += buf;
    fg = f;
    bg = b;
    known = true;
  }
  // Before a line feed: a terminal that scrolls fills the new line with the
  // background it holds.
  void reset(std::string* out) {
    *out += "\x1b[m";
    known = false;
  }
};

rgb look_colour(const cell_look& c, const palette& pal) {
  switch (c.hatched) {
    case hatch::stripe: return hatch_colour;
    case hatch::gap: return hatch_ground;
    case hatch::none: break;
  }
  return pal.colour(c.value);
}

// Each cell as the map shows it, in one number majority_scaled() can
// compare: its colour packed as 0xRRGGBB, or its plain character.
cell_grid cell_keys(const level_planes& lp, const plane_set& planes, const palette& pal, text_style style,
                    const std::map<std::uint16_t, char>& symbol) {
  cell_grid g(map_side, map_side);
  for (int y = 0; y < map_side; ++y)
    for (int x = 0; x < map_side; ++x) {
      const cell_look c = top_cell(lp, planes, x, y);
      if (style == text_style::colour) {
        const rgb k = look_colour(c, pal);
        g.at(x, y) = std::uint32_t{k.r} << 16 | std::uint32_t{k.g} << 8 | k.b;
      } else if (c.hatched != hatch::none) {
        g.at(x, y) = c.hatched == hatch::stripe ? '/' : ' ';
      } else {
        const auto it = symbol.find(c.value);
        g.at(x, y) = static_cast<unsigned char>(it != symbol.end() ? it->second : c.value == 0 ? '.' : '?');
      }
    }
  return g;
}

rgb unpacked(std::uint32_t k) {
  return {static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)};
}

// Two rows of g a line.
void append_map(std::string* out, const cell_grid& g, text_style style) {
  pen colours;
  for (int row = 0; row < g.height; row += 2) {
    for (int x = 0; x < g.width; ++x) {
      const std::uint32_t upper = g.at(x, row), lower = g.at(x, row + 1);
      if (style == text_style::colour) {
        colours.cell(out, unpacked(upper), unpacked(lower));
        *out += "\u2580";
      } else {
        // The upper cell, unless only the lower one holds something.
        const auto u = static_cast<char>(upper), l = static_cast<char>(lower);
        *out += (u == '.' || u == ' ') && l != '.' && l != ' ' ? l : u;
      }
    }
    if (style == text_style::colour) colours.reset(out);
    *out += "\n";
  }
}

bool colour_wanted() {
  const char* no_colour = std::getenv("NO_COLOR");
  return isatty(STDOUT_FILENO) && (no_colour == nullptr || *no_colour == '\0');
}

struct show_args {
  show_request request;
  std::vector<std::string> files;
  int width = 0;  // --width; 0: not given
};

// Narrower than this, no level is anything but noise.
constexpr int min_columns = 8;

// What the terminal says, else $COLUMNS (a terminal that cannot say, such
// as a serial line), else the 80 columns terminals start with.
int terminal_columns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const std::string_view env = std::getenv("COLUMNS") != nullptr ? std::getenv("COLUMNS") : "";
  int n = 0;
  const auto [end, ec] = std::from_chars(env.data(), env.data() + env.size(), n);
  return ec == std::errc{} && end == env.data() + env.size() && n > 0 ? n : 80;
}

// The choices every file shares, checked once so that a bad one is said
// once rather than for each file.
bool choices_ok(const show_request& r) {
  int slot = 0;
  plane_set planes;
  palette pal;
  std::string err;
  if (parse_one_level({r.level}, &slot, &err) && parse_planes(r.drawing.planes, &planes, &err) &&
      (r.drawing.palette_file.empty() || load_palette(r.drawing.palette_file, &pal, &err)))
    return true;
  report(err);
  return false;
}

enum class file_shown { whole, with_problems, not_at_all, write_failed };

// The file's problems, then its level, after its name when `head` is given
// (a blank line apart from the file before).
file_shown show_file(const show_request& r, const std::string& head) {
  const show_result shown_level = show(r);
  for (const draw_problem& p : shown_level.problems) report(p.line);
  if (shown_level.text.empty()) return file_shown::not_at_all;
  std::fwrite(head.data(), 1, head.size(), stdout);
  std::fwrite(shown_level.text.data(), 1, shown_level.text.size(), stdout);
  // Before the next file's problems go to standard error.
  if (std::fflush(stdout) != 0) {
    report("standard output: write error");
    return file_shown::write_failed;
  }
  return shown_level.ok() ? file_shown::whole : file_shown::with_problems;
}

int run_show(show_args a) {
  show_request& r = a.request;
  r.style = colour_wanted() ? text_style::colour : text_style::plain;
  r.escape = isatty(STDOUT_FILENO) == 1;
  r.columns = a.width != 0 ? a.width : r.escape ? std::max(min_columns, terminal_columns()) : map_side;
  if (!choices_ok(r)) return 1;
  int status = 0;
  bool any_shown = false;
  for (const std::string& file : a.files) {
    r.drawing.file = file;
    std::string head;
    if (a.files.size() > 1) head = (any_shown ? "\n" : "") + shown(file, r.escape) + ":\n";
    const file_shown done = show_file(r, head);
    if (done == file_shown::write_failed) return 1;
    any_shown = any_shown || done != file_shown::not_at_all;
    if (done != file_shown::whole) status = 1;
  }
  return status;
}

}  // namespace

std::string show_level(const level_planes& lp, const MVLMAP& m, const plane_set& planes, const palette& pal,
                       text_style style, bool escape, int columns) {
  const std::vector<legend_entry> legend = most_common(lp, planes);
  std::map<std::uint16_t, char> symbol;
  std::size_t next = 0;
  for (const legend_entry& e : legend) {
    if (e.value == 0)
      symbol[0] = '.';
    else if (next + 1 < sizeof plain_symbols)
      symbol[e.value] = plain_symbols[next++];
  }
  // Square blocks: as many map rows as columns, two a line, so an odd
  // width takes one row more.
  const int across = std::clamp(columns, 1, map_side);
  std::string out;
  append_map(&out, majority_scaled(cell_keys(lp, planes, pal, style, symbol), across, across + across % 2), style);

  char head[48];
  std::snprintf(head, sizeof head, "Level %02d: ", lp.level);
  // Escaped as bytes, where 80..9F are the C1 controls, then shown as text.
  out += head + latin1_to_utf8(shown(level_name(m), escape)) + "\n";
  for (const legend_entry& e : legend) {
    if (style == text_style::colour) {
      out += "  ";
      append_colour(&out, 48, pal.colour(e.value));
      out += "  \x1b[0m";
    } else {
      out += "  ";
      out += symbol.count(e.value) ? symbol[e.value] : '?';
    }
    char line[48];
    std::snprintf(line, sizeof line, " 0x%04x %5zu cells", e.value, e.cells);
    out += line;
    if (const std::string* label = pal.label(e.value)) out += "  " + shown(*label, escape);
    out += "\n";
  }
  return out;
}

show_result show(const show_request& r) {
  show_result out;
  draw_job job;
  int slot = 0;
  std::string err;
  draw_options one = r.drawing;
  if (!parse_one_level({r.level}, &slot, &err)) {
    job.fail(err);
  } else {
    one.levels = {std::to_string(slot)};
    if (start_drawing(one, &job)) {
      const level_planes lp = read_for_drawing(job, job.levels[0]);
      out.text = show_level(lp, job.file->level(lp.level), job.planes, job.pal, r.style, r.escape, r.columns);
    }
  }
  out.problems = std::move(job.problems);
  return out;
}

subcommand show_command() {
  return {"show", "Draw a level of each file in the terminal", [](CLI::App& sub) -> command_run {
            auto a = std::make_shared<show_args>();
            sub.add_option("FILE", a->files, "Level files, each one's name over its level when there are several")
                ->required();
            sub.add_option("-l,--level", a->request.level, "Level slot, 0 to 99")->required();
            sub.add_option("--planes", a->request.drawing.planes, "Planes to draw, of W, S and I (default W,S,I)");
            sub.add_option("--palette", a->request.drawing.palette_file, "File of VALUE #RRGGBB [label] lines");
            sub.add_option("--width", a->width,
                           "Columns to draw the level in, 8 or more (default: the terminal's width on a "
                           "terminal, else 128); 128 and more draw every cell")
                ->check(CLI::Validator(
                    [](std::string& v) {
                      int n = 0;
                      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
                      const bool small = ec == std::errc{} && end == v.data() + v.size() && n < min_columns;
                      return small ? "takes " + std::to_string(min_columns) + " or more, not " + v : std::string();
                    },
                    "8 or more"));
            return [a] { return run_show(*a); };
          }};
}

}  // namespace mvlmap
