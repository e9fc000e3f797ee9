#include "commands/show.hpp"

#include "commands/commands.hpp"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "mavpack/level_name.hpp"
#include "mavpack/shown.hpp"
#include "pictures/draw_job.hpp"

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

bool colour_wanted() {
  const char* no_colour = std::getenv("NO_COLOR");
  return isatty(STDOUT_FILENO) && (no_colour == nullptr || *no_colour == '\0');
}

int run_show(show_request r) {
  r.style = colour_wanted() ? text_style::colour : text_style::plain;
  r.escape = isatty(STDOUT_FILENO) == 1;
  const show_result shown_level = show(r);
  for (const draw_problem& p : shown_level.problems) report(p.line);
  if (shown_level.text.empty()) return 1;
  std::fwrite(shown_level.text.data(), 1, shown_level.text.size(), stdout);
  if (std::fflush(stdout) != 0) {
    report("standard output: write error");
    return 1;
  }
  return shown_level.ok() ? 0 : 1;
}

}  // namespace

std::string show_level(const level_planes& lp, const MVLMAP& m, const plane_set& planes, const palette& pal,
                       text_style style, bool escape) {
  const std::vector<legend_entry> legend = most_common(lp, planes);
  std::map<std::uint16_t, char> symbol;
  std::size_t next = 0;
  for (const legend_entry& e : legend) {
    if (e.value == 0)
      symbol[0] = '.';
    else if (next + 1 < sizeof plain_symbols)
      symbol[e.value] = plain_symbols[next++];
  }
  auto plain_char = [&](const cell_look& c) {
    if (c.hatched == hatch::stripe) return '/';
    if (c.hatched == hatch::gap) return ' ';
    const auto it = symbol.find(c.value);
    return it != symbol.end() ? it->second : c.value == 0 ? '.' : '?';
  };

  std::string out;
  pen colours;
  for (int row = 0; row < map_side; row += 2) {
    for (int x = 0; x < map_side; ++x) {
      const cell_look upper = top_cell(lp, planes, x, row);
      const cell_look lower = top_cell(lp, planes, x, row + 1);
      if (style == text_style::colour) {
        colours.cell(&out, look_colour(upper, pal), look_colour(lower, pal));
        out += "\u2580";
      } else {
        // The upper cell, unless only the lower one holds something.
        const char u = plain_char(upper);
        const char l = plain_char(lower);
        out += (u == '.' || u == ' ') && l != '.' && l != ' ' ? l : u;
      }
    }
    if (style == text_style::colour) colours.reset(&out);
    out += "\n";
  }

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
      out.text = show_level(lp, job.file->level(lp.level), job.planes, job.pal, r.style, r.escape);
    }
  }
  out.problems = std::move(job.problems);
  return out;
}

subcommand show_command() {
  return {"show", "Draw one level in the terminal", [](CLI::App& sub) -> command_run {
            auto o = std::make_shared<show_request>();
            sub.add_option("FILE", o->drawing.file, "Level file")->required();
            sub.add_option("-l,--level", o->level, "Level slot, 0 to 99")->required();
            sub.add_option("--planes", o->drawing.planes, "Planes to draw, of W, S and I (default W,S,I)");
            sub.add_option("--palette", o->drawing.palette_file, "File of VALUE #RRGGBB [label] lines");
            return [o] { return run_show(*o); };
          }};
}

}  // namespace mvlmap
