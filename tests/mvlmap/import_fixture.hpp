// Level files to export and import again, and edits of an exported map made
// the way Tiled stores cells.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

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

nlohmann::json load_json(const std::string& path);
void save_json(const std::string& path, const nlohmann::json& j);
