// What the JSON and the XML map readers share: the facts they gather from a
// map (tilesets with their words, the layers' cells, the map's properties)
// and the checks both apply, so that one rule has one copy and one message.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tiled/tiled_map.hpp"

namespace mvlmap {

namespace tiled_read {

// What the map says about one tileset: where its gids begin and the word
// each of its tiles stands for (a tile without mavorn.word is missing).
struct tileset_words {
  std::uint32_t firstgid = 0;
  std::string name;
  std::int64_t tilecount = -1;  // -1: not given
  std::map<std::uint32_t, std::int64_t> words;
};

struct layer_cells {
  bool seen = false;
  std::vector<std::uint32_t> gids;
};

// What both readers gather before the cells become words.
struct map_content {
  std::vector<tileset_words> tilesets;
  layer_cells layers[mavpack::num_planes];
  map_properties properties;
};

bool parse_int(std::string_view text, std::int64_t* out);

// The whole of a map or tileset file: a regular file of at most 64 MiB.
bool read_map_file(const std::string& path, std::string* text, std::string* err);

// A width and height as the map writes them (nothing when it has none);
// only "128" for both is a level's size.
bool check_size(const std::optional<std::string>& width, const std::optional<std::string>& height,
                const std::string& what, std::string* err);

// Where cell i of a layer lies, from 0 as Tiled counts.
std::string layer_cell(const std::string& layer, std::size_t i);

// The plane of a tile layer's name; false for a name that is not W, S or I
// or one that came before.
bool claim_layer(map_content& m, const std::string& name, int* plane, std::string* err);

bool not_a_tile_layer(const std::string& name, const std::string& kind, std::string* err);

// A map property, its type as Tiled names it ("string" when absent) and its
// value as text. Properties of other names are the user's own and ignored.
bool take_property(map_properties& props, const std::string& name, const std::string& type,
                   const std::string& value, std::string* err);

bool tile_id_is_new(std::set<std::uint32_t>& ids, std::uint32_t id, const std::string& tileset, std::string* err);

// A tile's mavorn.word: a whole number (written as text when it is none),
// and only one of them.
bool take_word(tileset_words* set, std::uint32_t id, bool whole, std::int64_t word, const std::string& written,
               const std::string& tile, std::string* err);

// The reason for a tile number, tile id or firstgid given as value.
std::string not_a_u32(const std::string& what, const std::string& value);

// A tileset kept in a file of its own beside the map, .tsx/.xml or JSON.
bool load_external_tileset(const std::string& map_path, const std::string& source, tileset_words* out,
                           std::string* err);

// A tileset file's text, parsed and gathered; the XML parse works in place.
bool json_tileset_file(const std::string& text, tileset_words* out, std::string* err);
bool xml_tileset_file(std::string& text, tileset_words* out, std::string* err);

// The two readers: a map file's tilesets, layers and properties into m.
bool read_json_map(const std::string& path, map_content& m, std::string* err);
bool read_xml_map(const std::string& path, map_content& m, std::string* err);

}  // namespace tiled_read

}  // namespace mvlmap
