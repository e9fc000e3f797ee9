// Export of several levels of a file at once: one Tiled map a level, one
// tileset picture that all of them name, and a Tiled world that lays the
// maps out side by side, put in place together or not at all.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "mavpack/level_file.hpp"
#include "pictures/palette.hpp"
#include "tiled/tiled_map.hpp"

namespace mvlmap {

// "E1-03.tmj" in dir (none: the current directory) for slot 3 of ".../E1.MVL".
std::string level_map_name(const std::string& file, int slot, const std::string& dir);

// "E1.world" in dir (none: the current directory) for ".../E1.MVL": the
// world of an export of several levels, its tileset picture beside it.
std::string level_world_name(const std::string& file, const std::string& dir);

// The level in slot of file as its map carries it. False with *err naming
// the file, the level and the plane that cannot be read.
bool read_map_level(mavpack::level_file& file, int slot, map_level* out, std::string* err);

struct export_levels_request {
  std::string file;        // the level file
  std::vector<int> slots;  // ascending; empty: every used level
  std::string dir;         // where the maps, the picture and the world go
  mavpack::palette colours;
  export_options options;
  // Told after each map is written, with the number written and the whole.
  std::function<void(std::size_t done, std::size_t total)> progress;
};

struct export_levels_result {
  // What the run put in place, in order: the picture, the maps, the world.
  std::vector<std::string> written;
  // Why nothing was put in place: every chosen slot that is empty, or the
  // first file or level that failed.
  std::vector<std::string> errors;
  bool ok() const { return errors.empty(); }
};

export_levels_result export_levels(const export_levels_request& req);

// Where the k-th of count maps lies in the world, in pixels: a grid about
// as wide as it is high, in the order of the slots, a gap between maps.
struct world_place {
  int x = 0;
  int y = 0;
};
world_place world_place_of(std::size_t k, std::size_t count);

}  // namespace mvlmap
