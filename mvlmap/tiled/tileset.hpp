// The tileset of an exported map: one tile per word, painted in the word's
// colour with its value in hexadecimal drawn on it.
#pragma once

#include <cstdint>
#include <vector>

#include "pictures/png_image.hpp"
#include "tiled/tiled_map.hpp"

namespace mvlmap {

constexpr std::uint32_t tile_px = 16;  // room for four 3-pixel digits

struct word_tileset {
  std::vector<std::uint16_t> words;  // tile id -> word, ascending, words[0] == 0
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;

  std::uint32_t tile_count() const { return static_cast<std::uint32_t>(words.size()); }
  // The tile id of a word the tileset holds.
  std::uint32_t tile_of(std::uint16_t word) const;
};

// Word 0, every word of the levels' planes and the words 1 to 255, so that
// a sparse or empty level still offers a choice of words to paint. Levels
// exported together share one, so that one picture serves all their maps.
word_tileset make_word_tileset(const std::vector<const map_level*>& levels);

// The tileset's picture: tile id k at column k % columns, row k / columns.
image draw_tileset(const word_tileset& set, const mavpack::palette& colours);

}  // namespace mvlmap
