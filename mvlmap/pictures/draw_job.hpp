// What render and show share once their command line is read: the choices
// checked, the palette loaded, the file opened, the levels chosen, and each
// level read with its unreadable planes noted. Problems are kept as data,
// in the order they arose; the commands print them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mavpack/level_file.hpp"
#include "pictures/palette.hpp"
#include "support/selection.hpp"

namespace mvlmap {

struct draw_options {
  std::string file;
  std::vector<std::string> levels;  // "-l" arguments; empty: every used level
  std::string planes = "W,S,I";
  std::string palette_file;  // empty: the built-in colours only
};

// One thing that went wrong: of a plane of a level (a plane drawn hatched),
// of a level, or of the whole run.
struct draw_problem {
  int level = -1;    // the slot it concerns; -1 for none
  int plane = -1;    // the plane it concerns; -1 for none
  std::string why;   // for a plane, why it cannot be drawn; else as `line`
  std::string line;  // the line for standard error, naming the file
};

struct draw_job {
  std::optional<mavpack::level_file> file;  // open once start_drawing succeeded
  mavpack::plane_set planes;
  mavpack::palette pal;
  std::vector<int> levels;  // used slots to draw, ascending
  std::vector<draw_problem> problems;
  bool failed() const { return !problems.empty(); }  // the exit status is 1
  void fail(std::string line, int level = -1) { problems.push_back({level, -1, line, std::move(line)}); }
};

// The choices of draw_options but its file, read once for a run over
// several files: the slots wanted (none: every used level), the planes and
// the palette.
struct draw_choices {
  std::vector<int> wanted;
  mavpack::plane_set planes;
  mavpack::palette pal;
};
// False with *err for a bad -l or --planes, or a palette file that cannot
// be read.
bool read_choices(const draw_options& request, draw_choices* out, std::string* err);

// What becomes of a chosen slot that holds no level: an error, or (for a
// sheet, which draws it as an empty cell) a slot to draw.
enum class empty_slots { refused, drawn };

// Notes every problem. False when nothing can be drawn: a bad choice or
// palette, a file that cannot be opened or is cut inside its header, no
// chosen slot that holds a level.
bool start_drawing(const draw_options& request, draw_job* job);
// The same for one of several files, with the choices read already. With
// empty_slots::drawn, job->levels keeps every chosen slot, empty or not.
bool start_drawing(const std::string& file, const draw_choices& choices, empty_slots empty, draw_job* job);

// Reads a level and notes each chosen plane that cannot be drawn, once.
mavpack::level_planes read_for_drawing(draw_job& job, int lvl);

}  // namespace mvlmap
