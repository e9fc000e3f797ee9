// One level as a Tiled map: three tile layers W, S and I of 128 × 128 cells,
// the level record's fields as map properties, and a tileset in which every
// tile stands for one plane word. Written as JSON (.tmj) or XML (.tmx) and
// read back from either, whatever layer encoding Tiled chose.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mavpack/level_file.hpp"
#include "mavpack/mvlfiles.hpp"
#include "pictures/palette.hpp"

namespace mvlmap {

// What an export carries of one level.
struct map_level {
  int slot = 0;
  std::array<std::uint8_t, mavpack::name_size> Name{};
  std::uint32_t RLEWtag = 0;
  std::uint32_t MapSpecials = 0;
  std::uint32_t CRC = 0;
  std::array<std::vector<std::uint16_t>, mavpack::num_planes> planes;  // plane_words each, row by row
};

enum class map_format { json, xml };

// .tmj and .json are JSON, .tmx and .xml are XML (case ignored); false with
// *err for any other ending.
bool map_format_of(const std::string& path, map_format* out, std::string* err);

// How the layers' cells are written. Tiled reads and keeps each of them.
enum class layer_encoding { csv, base64, base64_zlib, base64_gzip, base64_zstd };

struct export_options {
  layer_encoding encoding = layer_encoding::csv;
};

// The tileset's picture beside the map: "E1-03.tmj" -> "E1-03-tiles.png";
// a byte of the map's name that is no UTF-8 becomes "_XX" in the picture's.
std::string tileset_image_path(const std::string& map_path);

// Writes the map to path (format from its ending) and its tileset picture
// to tileset_image_path(path). False with *err naming the file on failure.
bool write_tiled_map(const map_level& level, const mavpack::palette& colours, const std::string& path,
                     const export_options& opt, std::string* err);

struct word_tileset;

// The text of level's map for path (format from its ending), its tiles
// those of set, drawn in the picture named picture (relative to the map).
// False with *err naming the map.
bool tiled_map_text(const map_level& level, const mavpack::palette& colours, const word_tileset& set,
                    const std::string& path, const std::string& picture, const export_options& opt,
                    std::string* text, std::string* err);

// The map properties an import found; a property the map lacks stays empty.
struct map_properties {
  std::optional<std::string> name;
  std::optional<std::array<std::uint8_t, mavpack::name_size>> name_bytes;
  std::optional<int> slot;
  std::optional<std::uint32_t> RLEWtag;
  std::optional<std::uint32_t> MapSpecials;
  std::optional<std::uint32_t> CRC;
};

struct imported_map {
  std::array<std::vector<std::uint16_t>, mavpack::num_planes> planes;  // plane_words each
  map_properties properties;
};

// Reads a .tmj/.tmx map and turns every cell back into its word. False with
// *err ("E1-03.tmx: layer S: x 7, y 4: the tile is flipped or rotated, ...")
// for anything that is not a finite 128 × 128 map of the three tile layers
// painted from tilesets whose tiles carry words, and for a map or tileset
// file that is not a regular file of at most 64 MiB, unread.
bool read_tiled_map(const std::string& path, imported_map* out, std::string* err);

// The name as the map shows it: the bytes before the first NUL as Latin-1
// text, in UTF-8.
std::string name_text(const std::array<std::uint8_t, mavpack::name_size>& raw);
// The same for a .tmx: XML holds no C0 control but tab, line feed and
// carriage return, not even as a reference, so the others show as U+FFFD
// (mavorn.name_bytes keeps the bytes).
std::string xml_name_text(const std::array<std::uint8_t, mavpack::name_size>& raw);

// The 24 name bytes an import should store: the exact bytes of the map's
// mavorn.name_bytes while mavorn.name still matches them, else the (edited)
// mavorn.name padded with NULs. False with *err when the map has neither
// or the name is no text of at most 24 Latin-1 characters.
bool resolve_name(const map_properties& props, std::array<std::uint8_t, mavpack::name_size>* out,
                  std::string* err);

}  // namespace mvlmap
