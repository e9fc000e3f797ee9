// The page's pictures: a level as RGBA pixels drawn by the library's rules,
// with the palette the user loaded and, when a file is compared, the changed
// cells framed.
#pragma once

#include <emscripten/val.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mavpack/picture.hpp"
#include "opened_file.hpp"

namespace viewer {

// The palette in use: the built-in colours, with the files loaded on top.
class page_palette {
 public:
  // Adds a palette file's entries; empty when it was read, else a sentence
  // that names the file and the line it refuses.
  std::string load(const std::string& text, const std::string& name);
  const mavpack::palette& colours() const { return palette_; }

 private:
  mavpack::palette palette_;
};

// Level slot of file at scale pixels a cell with the planes of plane_mask
// (bit 0 W, 1 S, 2 I), with the cells that differ from a compared file
// framed when marked: width, height, pixels (a view of memory that the next
// picture reuses: copy it at once) and the problems of its planes.
emscripten::val level_picture_of(opened_file& file, int slot, int scale, int plane_mask,
                                 const page_palette& palette, bool marked);

// Every used level at one pixel a cell, as level_picture_of draws it
// unmarked, into the file's thumbnail pixels: one column of pictures, level
// i of the used levels at rows 128 i to 128 i + 127, each level's planes
// read once. Gives side (128), count and problems, one list a level; with
// records, the levels' records too (level_record), from the same reading.
emscripten::val draw_thumbnails(opened_file& file, int plane_mask, const page_palette& palette, bool records);

// What the readout says for a cell: the words, labelled by the palette.
emscripten::val cell_readout(opened_file& file, int slot, int x, int y, const page_palette& palette);

}  // namespace viewer
