// A tile layer's cells as Tiled stores them: a CSV text, or the cells'
// 32-bit little-endian gids in base64, optionally compressed with zlib, gzip
// or zstd first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tiled/tiled_map.hpp"

namespace mvlmap {

// "x 2, y 1": where the i-th cell of a layer lies, from 0 as Tiled counts.
std::string cell_place(std::size_t i);

std::string base64_encode(const std::vector<std::uint8_t>& data);
// Whitespace between the characters is skipped (Tiled's XML indents it).
bool base64_decode(std::string_view text, std::vector<std::uint8_t>* out);

// The "compression" attribute for an encoding: "", "zlib", "gzip" or "zstd".
const char* compression_name(layer_encoding enc);

// CSV as Tiled writes it (one line per row) or the base64 text.
bool encode_cells(const std::vector<std::uint32_t>& gids, layer_encoding enc, std::string* out, std::string* err);

// encoding is "csv" or "base64"; compression "", "zlib", "gzip" or "zstd".
// The text must hold exactly plane_words cells.
bool decode_cells(std::string_view text, std::string_view encoding, std::string_view compression,
                  std::vector<std::uint32_t>* gids, std::string* err);

}  // namespace mvlmap
