/*
 * Works out the grid of a sheet and draws the parts that are not level pictures. sheet_layout_of
 * needs the finished labels, because the longest one sets the label height of every place.
 * draw_label and draw_empty_place then take that same layout, so that text and cross keep to the
 * room reserved for them.
 */
#include "pictures/sheet.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pictures/bitmap_font.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

// A font pixel at half a cell, so that the labels grow with the pictures
// and stay about as wide as half of one; at scale 1 a pixel still.
std::uint32_t text_px_of(int scale) { return static_cast<std::uint32_t>(scale + 1) / 2; }

// Rounds up, and an empty label still takes a line: 20 characters at 16 a line give 35 / 16 = 2.
// line_chars must not be 0.
std::size_t lines_of(std::size_t chars, std::size_t line_chars) {
  return std::max<std::size_t>(1, (chars + line_chars - 1) / line_chars);
}

}  // namespace

// The last character may go without one font pixel of its advance, hence the text_px added to
// side.
std::size_t sheet_layout::line_chars() const { return (side + text_px) / (glyph_advance * text_px); }

sheet_layout sheet_layout_of(const std::vector<std::string>& labels, int scale) {
  sheet_layout at;
  // side and text_px must be set before the loop below, since line_chars() reads both.
  at.side = static_cast<std::uint32_t>(map_side * scale);
  at.text_px = text_px_of(scale);
  at.gap = static_cast<std::uint32_t>(scale);
  std::size_t lines = 1;
  for (const std::string& l : labels) lines = std::max(lines, lines_of(l.size(), at.line_chars()));
  // A font pixel above each line, and one below the last.
  at.label_height = at.text_px * static_cast<std::uint32_t>(lines * (glyph_height + 1) + 1);
  const std::size_t count = labels.size();
  while (std::size_t{at.cols} * at.cols < count) ++at.cols;
  // Rounds up: 5 labels give 3 columns and 7 / 3 = 2 rows.
  at.rows = static_cast<std::uint32_t>((count + at.cols - 1) / at.cols);
  at.width = std::uint64_t{at.cols} * at.side + std::uint64_t{at.cols - 1} * at.gap;
  // Without labels rows is 0, and rows - 1 would wrap around.
  at.height = at.rows == 0 ? 0 : std::uint64_t{at.rows} * at.band_height() + std::uint64_t{at.rows - 1} * at.gap;
  return at;
}

std::string sheet_label(int slot, const MVLMAP& m) {
  char two[4];
  std::snprintf(two, sizeof two, "%02d", slot);
  if (!level_used(m)) return std::string(two) + " (empty)";
  // Bounded, because a name that fills its field has no NUL.
  const std::size_t n = strnlen(m.Name, name_size);
  return n == 0 ? std::string(two) : std::string(two) + " " + std::string(m.Name, n);
}

void draw_label(image& img, std::uint32_t x, std::uint32_t y, const sheet_layout& at, std::string_view label) {
  const std::size_t per_line = at.line_chars();
  y += at.side + at.text_px;
  for (std::size_t from = 0; from < label.size(); from += per_line) {
    draw_text(img, x, y, label.substr(from, per_line), at.text_px, sheet_label_ink);
    // The same step that label_height counts for a line; the two must change together.
    y += (glyph_height + 1) * at.text_px;
  }
}

void draw_empty_place(image& img, std::uint32_t x, std::uint32_t y, const sheet_layout& at) {
  img.fill_rect(x, y, at.side, at.side, empty_place_ground);
  const std::uint32_t thick = at.text_px;
  // Ends while the square still lies inside the cell: with side 256 and thick 2, the last d is
  // 254.
  for (std::uint32_t d = 0; d + thick <= at.side; ++d) {
    img.fill_rect(x + d, y + d, thick, thick, empty_place_cross);
    img.fill_rect(x + at.side - thick - d, y + d, thick, thick, empty_place_cross);
  }
}

}  // namespace mvlmap
