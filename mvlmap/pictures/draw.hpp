// How a level looks: which value each cell shows, the hatching of planes
// that could not be read, and the level drawn as a picture.
#pragma once

#include <cstdint>

#include "mavpack/level_file.hpp"
#include "palette.hpp"
#include "png_image.hpp"
#include "selection.hpp"

using namespace mavpack;

// Planes that cannot be read are hatched in this colour on black.
constexpr rgb hatch_colour{0xff, 0x00, 0xff};
constexpr rgb hatch_ground{0x00, 0x00, 0x00};
// Between the levels of a sheet.
constexpr rgb sheet_background{0x50, 0x50, 0x50};

// What one cell shows when it has room for a single colour: the info plane
// where it is non-zero, else the objects plane where non-zero, else the
// ground (walls plane). Hatched when the plane it would come from cannot be
// read; the walls plane off gives value 0.
enum class hatch { none, stripe, gap };
struct cell_look {
  int plane = 0;
  std::uint16_t value = 0;
  hatch hatched = hatch::none;  // stripe: hatch_colour, gap: hatch_ground
};
cell_look top_cell(const level_planes& lp, const plane_set& planes, int x, int y);

// The level at scale pixels a cell, with its top-left corner at (x0, y0) of
// img. Walls colour the whole cell; from scale 3 up, a non-zero objects
// value is a square in the middle of the cell and a non-zero info value a
// one-pixel frame round it, so the ground still shows; at scale 1 and 2 the
// cell takes the colour of its top value. A plane that cannot be read is
// drawn as diagonal stripes: wide ones for the ground, thin sparse ones
// across the whole level for the others.
void draw_level(const level_planes& lp, const plane_set& planes, const palette& pal, int scale,
                image* img, std::uint32_t x0, std::uint32_t y0);
