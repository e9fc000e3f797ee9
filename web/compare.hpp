// The open file compared with another, slot by slot, as `mvlmap diff` does:
// what differs in the records and planes (how a level is stored is no
// difference), and the changed cells for the level view to frame.
#pragma once

#include <emscripten/val.h>

#include "opened_file.hpp"

namespace viewer {

// The compared file is side A, the open one side B, so that the level view
// (the open file's level) frames what changed from the compared one. The
// open file keeps the changed cells of each slot until the next comparison.
// Gives {slots: [{slot, presence, record: [words], planes: [{letter, cells,
// problems: [words]}]}], cells}.
emscripten::val compare_files(opened_file& open, opened_file& compared);

}  // namespace viewer
