/*
 * Shows a level's three planes together, either as one value for a cell or as pixels. Plane 2
 * takes precedence over plane 1, and both over plane 0, with zero in the upper two letting the
 * plane below show through. A plane that is switched on but not ok is hatched instead of read, and
 * a plane that is off is ignored.
 */
#include "draw.hpp"

using namespace mavpack;

namespace {

// The stripes, in pixel (or cell) coordinates of the level.
bool ground_stripe(std::uint32_t x, std::uint32_t y, std::uint32_t period) {
  // With period 4, sums x + y of 0 and 1 are stripe, 2 and 3 gap, then it repeats.
  return (x + y) % period < period / 2;
}
// True where x and y are equal modulo 8, so these diagonals run the other way from the ground's.
// Adding 1024, a multiple of 8, keeps the difference positive: x = 3, y = 11 gives 1016, which is
// on a stripe.
bool sparse_stripe(std::uint32_t x, std::uint32_t y) { return (x + 1024 - y % 1024) % 8 == 0; }

}  // namespace

cell_look top_cell(const level_planes& lp, const plane_set& planes, int x, int y) {
  const auto ux = static_cast<std::uint32_t>(x);
  const auto uy = static_cast<std::uint32_t>(y);
  for (int p : {2, 1}) {
    if (!planes.on[p]) continue;
    if (!lp.planes[p].ok) {
      // On a stripe the unreadable plane hides the planes below; between stripes the search goes
      // on down, so their values stay visible.
      if (sparse_stripe(ux, uy)) return {p, 0, hatch::stripe};
      continue;
    }
    const std::uint16_t v = lp.planes[p].at(x, y);
    if (v != 0) return {p, v, hatch::none};
  }
  if (!planes.on[0]) return {0, 0, hatch::none};
  if (!lp.planes[0].ok) return {0, 0, ground_stripe(ux, uy, 4) ? hatch::stripe : hatch::gap};
  return {0, lp.planes[0].at(x, y), hatch::none};
}

void draw_level(const level_planes& lp, const plane_set& planes, const palette& pal, int scale,
                image* img, std::uint32_t x0, std::uint32_t y0) {
  const auto n = static_cast<std::uint32_t>(scale);
  // At scale 8 the inset is 2 and plane 1's box 4 pixels wide; at scale 3 it is 1 and the box a
  // single pixel. Below 3 no box would fit, and at scale 1 the unsigned width would wrap, hence
  // the markers test.
  const std::uint32_t inset = n / 4 > 0 ? n / 4 : 1;
  const bool markers = scale >= 3;
  const bool ground_hatched = planes.on[0] && !lp.planes[0].ok;
  for (int y = 0; y < map_side; ++y) {
    for (int x = 0; x < map_side; ++x) {
      const std::uint32_t cx = static_cast<std::uint32_t>(x) * n;
      const std::uint32_t cy = static_cast<std::uint32_t>(y) * n;
      // The top value when the cell has room for one colour only.
      int top = 0;
      if (!markers)
        for (int p : {2, 1})
          if (top == 0 && planes.on[p] && lp.planes[p].ok && lp.planes[p].at(x, y) != 0) top = p;
      if (top != 0) {
        img->fill_rect(x0 + cx, y0 + cy, n, n, pal.colour(lp.planes[top].at(x, y)));
      } else if (ground_hatched) {
        // The stripes use level coordinates, without x0 and y0, so they join up from cell to cell
        // wherever the level is placed.
        for (std::uint32_t yy = cy; yy < cy + n; ++yy)
          for (std::uint32_t xx = cx; xx < cx + n; ++xx)
            img->set(x0 + xx, y0 + yy, ground_stripe(xx, yy, 8) ? hatch_colour : hatch_ground);
      } else {
        img->fill_rect(x0 + cx, y0 + cy, n, n, pal.colour(planes.on[0] ? lp.planes[0].at(x, y) : 0));
      }
      if (!markers) continue;
      if (planes.on[1] && lp.planes[1].ok && lp.planes[1].at(x, y) != 0)
        img->fill_rect(x0 + cx + inset, y0 + cy + inset, n - 2 * inset, n - 2 * inset,
                       pal.colour(lp.planes[1].at(x, y)));
      // The outline is one pixel wide and the inset at least one, so plane 1's box inside it stays
      // visible.
      if (planes.on[2] && lp.planes[2].ok && lp.planes[2].at(x, y) != 0) {
        const rgb c = pal.colour(lp.planes[2].at(x, y));
        img->fill_rect(x0 + cx, y0 + cy, n, 1, c);
        img->fill_rect(x0 + cx, y0 + cy + n - 1, n, 1, c);
        img->fill_rect(x0 + cx, y0 + cy, 1, n, c);
        img->fill_rect(x0 + cx + n - 1, y0 + cy, 1, n, c);
      }
    }
  }
  // The upper planes' hatching comes after all cells are drawn, since a later fill would cover it.
  const std::uint32_t side = static_cast<std::uint32_t>(map_side) * n;
  for (int p : {1, 2}) {
    if (!planes.on[p] || lp.planes[p].ok) continue;
    for (std::uint32_t y = 0; y < side; ++y)
      for (std::uint32_t x = 0; x < side; ++x)
        if (sparse_stripe(x, y)) img->set(x0 + x, y0 + y, hatch_colour);
  }
}
