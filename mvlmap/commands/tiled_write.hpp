// mvlmap tiled-write: a request and its result, which the tests call
// directly.
#pragma once

#include <optional>
#include <string>

#include "support/command_result.hpp"

namespace mvlmap {

// Without `map`, a new name in the cache for the map Tiled is to save; with
// it, that map of the cache imported into `file` (made when missing, and
// taken away again when the save does not land) and then removed.
struct tiled_write_request {
  std::string file;
  std::optional<std::string> map;
};

// `printed` is the new name for standard output, without its newline; empty
// for none. The notes on the map and the library's reasons go to standard
// error as they happen, the lines of the result after them.
struct tiled_write_result : command_result {
  std::string printed;
};
tiled_write_result tiled_write(const tiled_write_request& r);

}  // namespace mvlmap
