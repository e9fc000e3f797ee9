// mvlmap import: Tiled maps back into their slots of the level file, as a
// request and its result that tiled-write and the tests call directly.
#pragma once

#include <string>
#include <vector>

#include "levels/level_edits.hpp"
#include "tiled/import_maps.hpp"

namespace mvlmap {

// The maps, each into its slot of `file` (the one choice.slot names, for a
// single map), in one replacement that keeps the old file as `options` say.
struct import_request {
  std::string file;
  std::vector<std::string> maps;
  import_choice choice;
  mavpack::replace_options options;
};

// Imports the maps; an import that changes nothing succeeds. The notes on
// the maps and the library's reasons go to standard error as they happen,
// the lines of the result after them.
using import_result = command_result;
import_result import_maps_into(const import_request& r);

}  // namespace mvlmap
