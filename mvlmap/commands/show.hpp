// mvlmap show: one level drawn in the terminal, as a request and its
// result, which the tests call directly; show.cpp prints them.
#pragma once

#include <string>
#include <vector>

#include "pictures/draw.hpp"
#include "pictures/draw_job.hpp"

namespace mvlmap {

enum class text_style { colour, plain };

// The level as text: 64 lines of 128 columns, two map rows a line (in
// colour the upper-half block with the upper cell as foreground and the
// lower one as background; plain, one character a cell pair), then the
// level's name and a legend of its most common values. With escape (for a
// terminal) the control bytes of the name and the labels come out as \xHH.
// In fewer columns than 128, each column and each half line stand for a
// block of about 128 / columns cells a side and show the colour (plain, the character) most of
// them show (majority_scaled() in pictures/cell_grid.hpp); the legend still
// counts every cell.
std::string show_level(const mavpack::level_planes& lp, const mavpack::MVLMAP& m, const mavpack::plane_set& planes,
                       const mavpack::palette& pal, text_style style, bool escape,
                       int columns = mavpack::map_side);

// Level `level` (the -l argument) of drawing.file as show_level() draws it.
struct show_request {
  draw_options drawing;
  std::string level;
  text_style style = text_style::plain;
  bool escape = false;
  int columns = mavpack::map_side;  // as show_level()'s
};

// The text for standard output (empty when nothing could be drawn), and
// every problem in the order it arose, for standard error before the text:
// a plane drawn hatched (its level and plane), a choice or a file that let
// nothing be drawn.
struct show_result {
  std::string text;
  std::vector<draw_problem> problems;
  bool ok() const { return problems.empty(); }
};
show_result show(const show_request& r);

}  // namespace mvlmap
