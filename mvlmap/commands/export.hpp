// mvlmap export of one level: a request and its result, which the tests
// call directly; several levels go through export_levels().
#pragma once

#include <string>

#include "mavpack/picture.hpp"
#include "support/command_result.hpp"

namespace mvlmap {

// Level `slot` of `file` as the Tiled map `path` (.tmj or .tmx), its words
// in `colours` (the built-in ones and a palette file's); with `make_dir`
// the directory `dir` is made for it once the level is read. Several files
// are each exported so in turn, each under its own name.
struct export_request {
  std::string file;
  int slot = 0;
  std::string path;
  bool make_dir = false;
  std::string dir;
  mavpack::palette colours;
};

// The map and its tileset picture written, or the line that says why not.
using export_result = command_result;
export_result export_map(const export_request& r);

}  // namespace mvlmap
