// What render and show share once their command line is read: the choices
// checked, the palette loaded, the file opened, the levels chosen, and each
// level read with its unreadable planes reported.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mavpack/level_file.hpp"
#include "palette.hpp"
#include "selection.hpp"

using namespace mavpack;

struct draw_request {
  std::string file;
  std::vector<std::string> levels;  // "-l" arguments; empty: every used level
  std::string planes = "W,S,I";
  std::string palette_file;         // empty: the built-in colours only
};

struct draw_job {
  std::optional<level_file> file;  // open once start_drawing succeeded
  plane_set planes;
  palette pal;
  std::vector<int> levels;  // used slots to draw, ascending
  bool failed = false;      // something was reported; the exit status is 1
};

// Reports every problem. False when nothing can be drawn: a bad choice or
// palette, a file that cannot be opened or is cut inside its header, no
// chosen slot that holds a level.
bool start_drawing(const draw_request& request, draw_job* job);

// Reads a level and reports each chosen plane that cannot be drawn, once.
level_planes read_for_drawing(draw_job& job, int lvl);
