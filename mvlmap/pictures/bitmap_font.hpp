// A 5×7 font of printable ASCII for the words mvlmap writes on its
// pictures (the slot and name under each level of a sheet): a small table
// drawn with square pixels of any size, so no font library is needed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pictures/png_image.hpp"

namespace mvlmap {

constexpr std::uint32_t glyph_width = 5, glyph_height = 7;
// A character's width and the column of background after it.
constexpr std::uint32_t glyph_advance = glyph_width + 1;

// The rows of c's glyph, top first, bit 4 the leftmost column. A byte
// outside ' '..'~' (a control, or a Latin-1 letter the table lacks) gets a
// hollow box, so that it shows as a byte that is there.
using glyph_rows = std::array<std::uint8_t, glyph_height>;
const glyph_rows& glyph_of(unsigned char c);

// The width in pixels of n characters drawn `px` pixels a font pixel.
std::uint32_t text_width(std::size_t n, std::uint32_t px);

// Draws text with its top left corner at (x, y), each font pixel a px × px
// square in `ink`, clipped to the picture; the background stays.
void draw_text(image& img, std::uint32_t x, std::uint32_t y, std::string_view text, std::uint32_t px,
               mavpack::rgb ink);

}  // namespace mvlmap
