// The maps of one import: each read into the request for its slot, and
// together planned as one edit of the level file, so that several maps are
// written in one replacement.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mavpack/level_edit.hpp"

namespace mvlmap {

// What the command line asks of every map.
struct import_choice {
  std::optional<int> slot;  // -l, for a single map; else each map names its own
  std::optional<std::array<std::uint8_t, mavpack::name_size>> name;
  std::optional<std::uint32_t> tag;
  mavpack::import_storage storage = mavpack::import_storage::as_stored;
};

struct map_to_import {
  std::string map;
  mavpack::level_import req;
  std::string name_err;  // why the map's name cannot be used, when it cannot
};

// Reads the map into the request for its slot: -l's, else the map's
// mavorn.slot. False with *err; a line for the map whose mavorn.slot -l
// overrides goes to *notes.
bool read_map_to_import(const std::string& map, const import_choice& choice, map_to_import* out,
                        std::vector<std::string>* notes, std::string* err);

// Why the maps cannot go into one edit (two of them for one slot), or empty.
std::string maps_conflict(const std::vector<map_to_import>& maps);

// One put_planes a map, in one edit; or the first map refused, with the
// plan that says why.
struct imports_plan {
  mavpack::level_edit edit;
  std::size_t refused = static_cast<std::size_t>(-1);
  mavpack::import_plan refusal;
};
imports_plan plan_imports(const mavpack::mvl_header& in, const std::vector<map_to_import>& maps);

}  // namespace mvlmap
