// The drawing rules: a level's words as pixels, and the marks of changes.
#include "mavpack/picture.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace mavpack {

namespace {

// The stripes, in pixel (or cell) coordinates of the level.
bool ground_stripe(std::uint32_t x, std::uint32_t y, std::uint32_t period) {
  // Lines of equal x + y, half of each period set: with period 8, sums 0 to 3 are stripe and 4 to
  // 7 gap.
  return (x + y) % period < period / 2;
}
// One pixel in eight, where x and y leave the same remainder by 8, so these lines slope the other
// way from ground_stripe(). Adding 1024 keeps the difference positive and, as a multiple of 8,
// does not change the result: x 3, y 11 gives 1016, which is on a stripe.
bool sparse_stripe(std::uint32_t x, std::uint32_t y) { return (x + 1024 - y % 1024) % 8 == 0; }

// n must be at least 1, since n - 1 would wrap; draw_level() and mark_changed_cells() return early
// for smaller scales.
void frame(const pixel_view& out, std::uint32_t x, std::uint32_t y, std::uint32_t n, rgb c) {
  out.fill_rect(x, y, n, 1, c);
  out.fill_rect(x, y + n - 1, n, 1, c);
  out.fill_rect(x, y, 1, n, c);
  out.fill_rect(x + n - 1, y, 1, n, c);
}

// The cell's whole square: its top value's colour where the cell has room
// for one colour only, else the ground, striped when it cannot be read.
void draw_ground(const level_planes& lp, const plane_set& planes, const palette& pal, std::uint32_t n,
                 const pixel_view& out, int x, int y, std::uint32_t x0, std::uint32_t y0) {
  // Kept relative to the level, without x0 and y0, so the stripes run on from cell to cell and
  // look the same wherever the level is placed.
  const std::uint32_t cx = static_cast<std::uint32_t>(x) * n;
  const std::uint32_t cy = static_cast<std::uint32_t>(y) * n;
  // 0 means that no upper plane takes the cell. Plane 2 is tried before plane 1; an unreadable one
  // is passed over here and striped later by draw_level().
  int top = 0;
  if (n < 3)
    for (int p : {2, 1})
      if (top == 0 && planes.on[p] && lp.planes[p].ok && lp.planes[p].at(x, y) != 0) top = p;
  if (top != 0) {
    out.fill_rect(x0 + cx, y0 + cy, n, n, pal.colour(lp.planes[top].at(x, y)));
  } else if (planes.on[0] && !lp.planes[0].ok) {
    for (std::uint32_t yy = cy; yy < cy + n; ++yy)
      for (std::uint32_t xx = cx; xx < cx + n; ++xx)
        out.set(x0 + xx, y0 + yy, ground_stripe(xx, yy, 8) ? hatch_colour : hatch_ground);
  } else {
    // With plane 0 switched off, the ground gets the colour of value 0.
    out.fill_rect(x0 + cx, y0 + cy, n, n, pal.colour(planes.on[0] ? lp.planes[0].at(x, y) : 0));
  }
}

// From scale 3 up: the objects square and the info frame over the ground.
void draw_markers(const level_planes& lp, const plane_set& planes, const palette& pal, std::uint32_t n,
                  const pixel_view& out, int x, int y, std::uint32_t x0, std::uint32_t y0) {
  const std::uint32_t cx = x0 + static_cast<std::uint32_t>(x) * n;
  const std::uint32_t cy = y0 + static_cast<std::uint32_t>(y) * n;
  // At least one pixel, so the square never touches the frame on the cell's edge: n 3 gives inset
  // 1 and a square of 1, n 8 gives inset 2 and a square of 4. Below n 3 no square would be left,
  // and at n 1 the size n - 2 * inset would wrap.
  const std::uint32_t inset = n / 4 > 0 ? n / 4 : 1;
  if (planes.on[1] && lp.planes[1].ok && lp.planes[1].at(x, y) != 0)
    out.fill_rect(cx + inset, cy + inset, n - 2 * inset, n - 2 * inset, pal.colour(lp.planes[1].at(x, y)));
  if (planes.on[2] && lp.planes[2].ok && lp.planes[2].at(x, y) != 0)
    frame(out, cx, cy, n, pal.colour(lp.planes[2].at(x, y)));
}

}  // namespace

void pixel_view::set(std::uint32_t x, std::uint32_t y, rgb c) const {
  // Points outside the view are dropped, so callers may draw a level that is only partly in the
  // picture.
  if (x >= width || y >= height) return;
  const std::size_t size = pixel_size(format);
  std::uint8_t* p = pixels + (std::size_t{y} * width + x) * size;
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  if (size == 4) p[3] = 0xff;
}

// A point outside the view reads as black, which cannot be told from a black pixel.
rgb pixel_view::at(std::uint32_t x, std::uint32_t y) const {
  if (x >= width || y >= height) return {0, 0, 0};
  const std::uint8_t* p = pixels + (std::size_t{y} * width + x) * pixel_size(format);
  return {p[0], p[1], p[2]};
}

void pixel_view::fill_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, rgb c) const {
  if (x >= width || y >= height) return;
  // Compares w with the room that is left instead of adding first, since x + w could wrap. The
  // test above guarantees that width - x is positive. With width 100, x 90 and w 20, the room is
  // 10 and the row ends at 100.
  const std::uint32_t x_end = w < width - x ? x + w : width;
  const std::uint32_t y_end = h < height - y ? y + h : height;
  // Clipped once; every level picture is mostly rectangles.
  const std::size_t size = pixel_size(format);
  for (std::uint32_t yy = y; yy < y_end; ++yy) {
    std::uint8_t* p = pixels + (std::size_t{yy} * width + x) * size;
    for (std::uint32_t xx = x; xx < x_end; ++xx, p += size) {
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      if (size == 4) p[3] = 0xff;
    }
  }
}

// The counterpart of draw_ground() for a view with a single look per cell: the highest plane that
// is switched on and not zero there wins, and the result names that plane.
cell_look top_cell(const level_planes& lp, const plane_set& planes, int x, int y) {
  const auto ux = static_cast<std::uint32_t>(x);
  const auto uy = static_cast<std::uint32_t>(y);
  for (int p : {2, 1}) {
    if (!planes.on[p]) continue;
    if (!lp.planes[p].ok) {
      // An unreadable upper plane claims only the cells on its stripes; in the others the planes
      // below still show through.
      if (sparse_stripe(ux, uy)) return {p, 0, hatch::stripe};
      continue;
    }
    const std::uint16_t v = lp.planes[p].at(x, y);
    if (v != 0) return {p, v, hatch::none};
  }
  if (!planes.on[0]) return {0, 0, hatch::none};
  // The period is 4 here because the coordinates count cells, where draw_ground() counts pixels
  // and uses 8.
  if (!lp.planes[0].ok) return {0, 0, ground_stripe(ux, uy, 4) ? hatch::stripe : hatch::gap};
  return {0, lp.planes[0].at(x, y), hatch::none};
}

// Draws in two passes: all cells first, then the stripes of unreadable upper planes. Parts that
// fall outside out are clipped by its own methods.
void draw_level(const level_planes& lp, const plane_set& planes, const palette& pal, int scale,
                const pixel_view& out, std::uint32_t x0, std::uint32_t y0) {
  if (scale < 1) return;
  const auto n = static_cast<std::uint32_t>(scale);
  for (int y = 0; y < map_side; ++y) {
    for (int x = 0; x < map_side; ++x) {
      draw_ground(lp, planes, pal, n, out, x, y, x0, y0);
      if (n >= 3) draw_markers(lp, planes, pal, n, out, x, y, x0, y0);
    }
  }
  const std::uint32_t side = static_cast<std::uint32_t>(map_side) * n;
  // Comes after the cells so that neither ground nor markers cover the stripes. Planes 1 and 2 use
  // the same pixels and colour, so two unreadable planes look like one.
  for (int p : {1, 2}) {
    if (!planes.on[p] || lp.planes[p].ok) continue;
    for (std::uint32_t y = 0; y < side; ++y)
      for (std::uint32_t x = 0; x < side; ++x)
        if (sparse_stripe(x, y)) out.set(x0 + x, y0 + y, hatch_colour);
  }
}

picture level_picture(const level_planes& lp, const plane_set& planes, const palette& pal, int scale,
                      pixel_format format) {
  picture pic;
  // A scale below 1 returns the picture as constructed, with no pixels assigned.
  if (scale < 1) return pic;
  pic.width = pic.height = static_cast<std::uint32_t>(map_side * scale);
  pic.format = format;
  // The buffer must have its full size before view() is handed to draw_level(), which writes
  // through it.
  pic.pixels.assign(std::size_t{pic.width} * pic.height * pixel_size(format), 0);
  draw_level(lp, planes, pal, scale, pic.view());
  return pic;
}

namespace {

// A quarter of each channel, rounded down: 255 becomes 63.
rgb darkened(rgb c) {
  return {static_cast<std::uint8_t>(c.r / 4), static_cast<std::uint8_t>(c.g / 4),
          static_cast<std::uint8_t>(c.b / 4)};
}

void darken(const pixel_view& out, std::uint32_t x, std::uint32_t y, std::uint32_t n) {
  for (std::uint32_t yy = y; yy < y + n; ++yy)
    for (std::uint32_t xx = x; xx < x + n; ++xx) out.set(xx, yy, darkened(out.at(xx, yy)));
}

// The band round changed cell (x, y): pixels of the level in no changed cell.
void band(const std::vector<bool>& changed, std::uint32_t n, const pixel_view& out, std::uint32_t x0,
          std::uint32_t y0, std::uint32_t x, std::uint32_t y, rgb c) {
  const std::uint32_t w = change_band_width(static_cast<int>(n));
  const std::uint32_t side = static_cast<std::uint32_t>(map_side) * n;
  // Compared before subtracting, as the unsigned difference would wrap for cells at the left or
  // top edge. With n 8 and a band of 2, cell 3 covers pixels 24 to 31 and its band reaches from 22
  // up to, but not including, 34.
  const std::uint32_t left = x * n > w ? x * n - w : 0, top = y * n > w ? y * n - w : 0;
  const std::uint32_t right = std::min(side, (x + 1) * n + w), bottom = std::min(side, (y + 1) * n + w);
  // Walks the cell's square widened by the band and skips pixels that belong to a changed cell, so
  // neighbouring changes keep their frames and contents and share one outline.
  for (std::uint32_t py = top; py < bottom; ++py)
    for (std::uint32_t px = left; px < right; ++px)
      if (!changed[py / n * map_side + px / n]) out.set(x0 + px, y0 + py, c);
}

// The square root is left out because only the order of distances matters. The largest result, 3 *
// 255 * 255 = 195075, fits an int.
int squared_distance(rgb a, rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

}  // namespace

// Picks the band colour that stands out most: the candidate whose nearest colour among those in
// the picture is farthest away. It has to see the picture before unchanged cells are darkened,
// because it works out the darkened colours itself.
rgb change_band_colour(const std::vector<bool>& changed, int scale, const pixel_view& pic, std::uint32_t x0,
                       std::uint32_t y0) {
  // The mark colour is in the list from the start, so the band also differs from the frames it
  // surrounds. With a bad scale or too short a list of cells it is the only colour compared.
  std::vector<rgb> held = {change_mark_colour};
  if (scale >= 1 && changed.size() >= plane_words) {
    const auto n = static_cast<std::uint32_t>(scale);
    const std::uint32_t side = static_cast<std::uint32_t>(map_side) * n;
    std::unordered_set<std::uint32_t> seen;
    for (std::uint32_t y = 0; y < side; ++y) {
      // A level picture is flat runs of colour: most pixels repeat the last.
      std::uint32_t last = 0xffffffff;
      for (std::uint32_t x = 0; x < side; ++x) {
        if (changed[y / n * map_side + x / n] || x0 + x >= pic.width || y0 + y >= pic.height) continue;
        const rgb c = pic.at(x0 + x, y0 + y);
        // A key uses 24 bits, so it never equals the start value of last and the first pixel of a
        // row is always looked up.
        const std::uint32_t key = std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
        if (key != last && seen.insert(key).second) held.push_back(c);
        last = key;
      }
    }
  }
  // The count is fixed before the loop appends to the same list, which would otherwise never end.
  // Index 0, the mark colour, is left out because frames are not darkened.
  const std::size_t drawn = held.size();
  for (std::size_t i = 1; i < drawn; ++i) held.push_back(darkened(held[i]));
  rgb best = change_band_colours[0];
  int best_distance = -1;
  for (const rgb& candidate : change_band_colours) {
    // A candidate is worth its worst case: squared distances of 900 and 100 to two held colours
    // score 100.
    int nearest = std::numeric_limits<int>::max();
    for (const rgb& c : held) nearest = std::min(nearest, squared_distance(candidate, c));
    // Strictly greater, so on a tie the earlier candidate stays; starting from -1 lets the first
    // one always be taken.
    if (nearest > best_distance) {
      best = candidate;
      best_distance = nearest;
    }
  }
  return best;
}

// The order matters: the band colour is chosen from the untouched picture, then changed cells are
// framed and the others darkened, and the bands come last.
void mark_changed_cells(const std::vector<bool>& changed, int scale, const pixel_view& out, std::uint32_t x0,
                        std::uint32_t y0) {
  // changed needs an entry for each word of a plane; with fewer, the picture is left as it is.
  if (scale < 1 || changed.size() < plane_words) return;
  const auto n = static_cast<std::uint32_t>(scale);
  const auto side = static_cast<std::uint32_t>(map_side);
  // A colour picked only when there is a band to draw: it reads every pixel.
  const bool any =
      std::find(changed.begin(), changed.begin() + plane_words, true) != changed.begin() + plane_words;
  const rgb c = any ? change_band_colour(changed, scale, out, x0, y0) : change_mark_colour;
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x) {
      // Only the edge pixels of a changed cell are painted, so its inside keeps its colours. At
      // scales 1 and 2 the edge is the whole cell.
      if (changed[y * side + x])
        frame(out, x0 + x * n, y0 + y * n, n, change_mark_colour);
      else
        darken(out, x0 + x * n, y0 + y * n, n);
    }
  // Without a change the level stays darkened all over, with no frame or band.
  if (!any) return;
  // A second pass over the cells, since darkening a later cell would dim a band already drawn into
  // it.
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x)
      if (changed[y * side + x]) band(changed, n, out, x0, y0, x, y, c);
}

// rgb_pixels must hold three bytes for each of pixel_count pixels. Pixel 2, for example, is read
// from bytes 6 to 8 and written to bytes 8 to 11, the last being full opacity.
std::vector<std::uint8_t> rgba_of_rgb(const std::uint8_t* rgb_pixels, std::size_t pixel_count) {
  std::vector<std::uint8_t> out(pixel_count * 4);
  for (std::size_t i = 0; i < pixel_count; ++i) {
    out[i * 4] = rgb_pixels[i * 3];
    out[i * 4 + 1] = rgb_pixels[i * 3 + 1];
    out[i * 4 + 2] = rgb_pixels[i * 3 + 2];
    out[i * 4 + 3] = 0xff;
  }
  return out;
}

}  // namespace mavpack
