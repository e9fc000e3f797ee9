// How a sheet of levels (render --sheet) lays out its places and draws
// what is not a level's own picture: the label row under each picture with
// the slot and the name, and the crossed cell of an empty slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mavpack/level_file.hpp"
#include "pictures/png_image.hpp"

namespace mvlmap {

// The labels' letters on the sheet's grey, and an empty slot's cell.
constexpr mavpack::rgb sheet_label_ink{0xf0, 0xf0, 0xf0};
constexpr mavpack::rgb empty_place_ground{0x30, 0x30, 0x30};
constexpr mavpack::rgb empty_place_cross{0xa0, 0xa0, 0xa0};

// A grid about as wide as it is high, in slot order: each place a level's
// picture with its label rows under it, one cell's width of background
// between the places.
struct sheet_layout {
  std::uint32_t side = 0;     // a level's picture, square
  std::uint32_t text_px = 1;  // a font pixel of the labels
  std::uint32_t label_height = 0;
  std::uint32_t gap = 0;
  std::uint32_t cols = 1, rows = 0;
  std::uint64_t width = 0, height = 0;

  // The rows of one row of places, which is all a sheet holds at a time.
  std::uint32_t band_height() const { return side + label_height; }
  // Where place k begins in its row.
  std::uint32_t x_of(std::size_t k) const { return static_cast<std::uint32_t>(k % cols) * (side + gap); }
  // The characters of a label line that fit under a picture.
  std::size_t line_chars() const;
};

// The layout of a sheet of these labels, one a place, at `scale` pixels a
// cell. The label rows are as many lines as the longest label takes: one
// from scale 2 up, two for a long name at scale 1.
sheet_layout sheet_layout_of(const std::vector<std::string>& labels, int scale);

// "03 Start": the slot and the name's bytes up to its first NUL; "05
// (empty)" for an empty slot.
std::string sheet_label(int slot, const mavpack::MVLMAP& m);

// Draws a label under the picture of the place whose top left corner is
// (x, y), broken into lines of line_chars().
void draw_label(image& img, std::uint32_t x, std::uint32_t y, const sheet_layout& at, std::string_view label);

// The picture of an empty slot at (x, y): a dark cell crossed corner to
// corner.
void draw_empty_place(image& img, std::uint32_t x, std::uint32_t y, const sheet_layout& at);

}  // namespace mvlmap
