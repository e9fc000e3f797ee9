// mvlmap render: a request and its result, which the tests call directly;
// the command line and the printing are render.cpp's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pictures/draw_job.hpp"

namespace mvlmap {

// The chosen levels of drawing.file drawn at `scale` pixels a cell into
// out_dir: one picture a level, FILE-NN.png, or with `sheet` all of them on
// one, FILE.png, each with its slot and name under it (a chosen slot that
// is empty is a crossed cell there). Several files are each drawn so in
// turn, each under its own name.
struct render_request {
  draw_options drawing;
  std::string out_dir = ".";
  int scale = 4;
  bool sheet = false;
};

// The pictures written, in order, and every problem in the order it arose:
// a plane drawn hatched (its level and plane), a picture not written, a
// choice or a file that let nothing be drawn.
struct render_result {
  std::vector<std::string> written;
  std::vector<draw_problem> problems;
  bool ok() const { return problems.empty(); }
};

// How far the drawing has come: told the number of levels once the file is
// read, then of each level drawn.
class render_watch {
 public:
  virtual ~render_watch() = default;
  virtual void start(std::size_t levels) = 0;
  virtual void drawn() = 0;
};

render_result render_levels(const render_request& r, render_watch* watch = nullptr);
// The same for one of several files, with the choices read once for all.
render_result render_file(const render_request& r, const draw_choices& choices, render_watch* watch = nullptr);

// The pictures that render_levels() of file would write, as one name:
// "r2/E1-NN.png" for every level, "r2/E1.png" for a sheet. Two files of one
// name cannot be drawn into one directory.
std::string picture_names(const std::string& file, const render_request& r);

}  // namespace mvlmap
