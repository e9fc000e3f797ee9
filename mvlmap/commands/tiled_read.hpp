// mvlmap tiled-read: a request and its result, which the tests call
// directly.
#pragma once

#include <optional>
#include <string>

#include "support/command_result.hpp"

namespace mvlmap {

// With `done`, that map of the cache taken away; with `choices`, the used
// slots of `file` when the level must be asked for; else the level to open
// (-l's, $MAVORN_LEVEL's or the first used) exported into the cache.
struct tiled_read_request {
  std::string file;
  std::optional<std::string> level;
  bool choices = false;
  std::optional<std::string> done;
};

// `printed` is the line for standard output (the slots, or the map's path),
// without its newline; empty for none.
struct tiled_read_result : command_result {
  std::string printed;
};
tiled_read_result tiled_read(const tiled_read_request& r);

}  // namespace mvlmap
