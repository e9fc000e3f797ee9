// Level files to export and import again, and edits of an exported map made
// the way Tiled stores cells.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fault_hook.hpp"
#include "levelgen.hpp"
#include "test_support.hpp"

// A file of three used levels: slot 0 raw, slot 2 of the given kind and tag
// (stored compressed where a plane compresses, when compressed), slot 4
// compressed with its own tag; slot 3 empty; trailing data after them.
fixture round_trip_fixture(levelgen::plane_kind kind, std::uint32_t tag, bool compressed);
// The same file with every plane stored raw.
fixture all_raw(fixture f);

bytes generated_plane(levelgen::plane_kind kind, std::uint32_t seed, int level, int plane);

// The gid of word w in the map's first tileset.
std::uint32_t gid_of_word(const nlohmann::json& map, std::uint16_t w);
// Puts gid into cell (x, y) of the map's layer "W", "S" or "I".
void set_cell(nlohmann::json& map, int plane, int x, int y, std::uint32_t gid);
nlohmann::json& layer_of(nlohmann::json& map, int plane);

// The file's modification time set to old_mtime (2001-01-01), so that a rewrite
// shows even within the same second.
constexpr long old_mtime = 978307200;
void set_old_mtime(const std::string& path);

nlohmann::json load_json(const std::string& path);
void save_json(const std::string& path, const nlohmann::json& j);

// mvlmap's command line run in this process (args without the program's
// name) under `faults`, for the fault suites.
struct here_run {
  int status = -1;
  std::string out;  // what it wrote on the captured streams
  std::map<mavpack::io_op, int> calls;
};
struct here_options {
  std::string capture;                        // the file the captured streams go to meanwhile
  bool stdout_too = true;                     // both streams, one after the other, or only stderr
  std::string cwd;                            // where it runs, when not here
  std::function<void(mavpack::io_op)> watch;  // looks at each call before it is made
};
here_run run_mvlmap_here(std::vector<std::string> args, std::vector<planned_fault> faults,
                         const here_options& how);
