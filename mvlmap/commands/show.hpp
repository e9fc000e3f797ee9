// mvlmap show: one level drawn in the terminal.
#pragma once

#include <string>

#include "draw.hpp"

using namespace mavpack;

enum class text_style { colour, plain };

// The level as text: 64 lines of 128 columns, two map rows a line (in
// colour the upper-half block with the upper cell as foreground and the
// lower one as background; plain, one character a cell pair), then the
// level's name and a legend of its most common values. With escape (for a
// terminal) the control bytes of the name and the labels come out as \xHH.
std::string show_level(const level_planes& lp, const MVLMAP& m, const plane_set& planes,
                       const palette& pal, text_style style, bool escape);

