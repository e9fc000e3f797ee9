// A word picked in a plane of the level view: the cells of the level that
// hold it, for the page to mark, and how many cells hold it in the level and
// in the whole file.
#pragma once

#include <emscripten/val.h>

#include "opened_file.hpp"

namespace viewer {

// The word at (x, y) in plane (0 W, 1 S, 2 I) of level slot, or -1 when that
// plane cannot be read (or nothing is there).
int word_at(opened_file& file, int slot, int plane, int x, int y);

// Word in plane of level slot: {readable, fault (when not readable), level,
// file, cells}. level counts the cells of this level that hold it, file
// those of every used level whose plane can be read; cells is one byte a
// cell, row by row, 1 where the level holds it (a view of memory that the
// next pick reuses: copy it at once). Empty for a slot not used.
emscripten::val pick_word(opened_file& file, int slot, int plane, int word);

}  // namespace viewer
