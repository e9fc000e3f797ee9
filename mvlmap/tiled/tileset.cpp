/*
 * Builds the sorted list of words that a set of levels needs and paints it as one picture. A flag
 * per possible word gathers the words, so the list comes out ascending and without duplicates.
 * That order is what the word-to-id search relies on, and the drawing walks the same list, so a
 * word's index is both its tile id and its place in the grid.
 */
#include "tiled/tileset.hpp"

#include <algorithm>
#include <array>
#include <cmath>

using namespace mavpack;

namespace mvlmap {

namespace {

// Hexadecimal digits 3 pixels wide and 5 high, one row of 3 bits per line,
// top row in the highest bits.
constexpr std::array<std::uint16_t, 16> digit_rows = {
    0b111'101'101'101'111, 0b010'110'010'010'111, 0b111'001'111'100'111, 0b111'001'111'001'111,
    0b101'101'111'001'001, 0b111'100'111'001'111, 0b111'100'111'101'111, 0b111'001'001'001'001,
    0b111'101'111'101'111, 0b111'101'111'001'111, 0b111'101'111'101'101, 0b110'101'110'101'110,
    0b111'100'100'100'111, 0b110'101'101'101'110, 0b111'100'111'100'111, 0b111'100'111'100'100,
};
constexpr std::uint32_t digit_w = 3, digit_h = 5;
constexpr std::uint32_t text_x = 1;                            // pixel (0, 0) keeps the word's colour
constexpr std::uint32_t text_y = (tile_px - digit_h) / 2 + 1;  // rows 6 to 10

// Black on light colours, white on dark ones.
rgb ink_for(rgb c) {
  const unsigned luma = 299u * c.r + 587u * c.g + 114u * c.b;
  return luma >= 128'000u ? rgb{0, 0, 0} : rgb{255, 255, 255};
}

void draw_digit(image& img, std::uint32_t x0, std::uint32_t y0, unsigned digit, rgb ink) {
  // The mask lets callers pass a shifted word with higher digits still in it. Bit 14 is the top
  // left pixel, bit 0 the bottom right.
  const std::uint16_t bits = digit_rows[digit & 0xF];
  for (std::uint32_t y = 0; y < digit_h; ++y)
    for (std::uint32_t x = 0; x < digit_w; ++x)
      if (bits & (1u << ((digit_h - 1 - y) * digit_w + (digit_w - 1 - x)))) img.set(x0 + x, y0 + y, ink);
}

}  // namespace

std::uint32_t word_tileset::tile_of(std::uint16_t word) const {
  // A binary search, so words must stay ascending; a word not in the set would get the id of the
  // next larger one.
  return static_cast<std::uint32_t>(std::lower_bound(words.begin(), words.end(), word) - words.begin());
}

word_tileset make_word_tileset(const std::vector<const map_level*>& levels) {
  std::vector<bool> present(0x10000, false);
  for (unsigned w = 0; w <= 0xFF; ++w) present[w] = true;
  for (const map_level* level : levels)
    for (const auto& plane : level->planes)
      for (std::uint16_t w : plane) present[w] = true;

  word_tileset set;
  for (std::uint32_t w = 0; w < present.size(); ++w)
    if (present[w]) set.words.push_back(static_cast<std::uint16_t>(w));
  // Squarish, at least 16 tiles wide; 65,536 tiles make 4096 × 4096 pixels.
  const auto side = static_cast<std::uint32_t>(std::ceil(std::sqrt(double(set.tile_count()))));
  // Rounded up to a multiple of 16: 257 tiles give side 17, so 32 columns and 9 rows.
  set.columns = std::max<std::uint32_t>(16, (side + 15) / 16 * 16);
  set.rows = (set.tile_count() + set.columns - 1) / set.columns;
  return set;
}

image draw_tileset(const word_tileset& set, const palette& colours) {
  image img(set.columns * tile_px, set.rows * tile_px);
  for (std::uint32_t id = 0; id < set.tile_count(); ++id) {
    const std::uint16_t word = set.words[id];
    const rgb fill = colours.colour(word);
    const std::uint32_t x0 = id % set.columns * tile_px, y0 = id / set.columns * tile_px;
    img.fill_rect(x0, y0, tile_px, tile_px, fill);
    const rgb ink = ink_for(fill);
    // Highest digit first, each 4 pixels after the last: x 1, 5, 9 and 13, ending at column 15.
    for (unsigned d = 0; d < 4; ++d)
      draw_digit(img, x0 + text_x + d * (digit_w + 1), y0 + text_y, word >> (12 - 4 * d), ink);
  }
  return img;
}

}  // namespace mvlmap
