#include "tiled/layer_data.hpp"

#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <array>
#include <charconv>
#include <memory>

using namespace mavpack;

namespace mvlmap {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t cell_bytes = plane_words * 4;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<std::uint8_t> gid_bytes(const std::vector<std::uint32_t>& gids) {
  std::vector<std::uint8_t> b;
  b.reserve(gids.size() * 4);
  for (std::uint32_t g : gids)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(g >> (8 * i)));
  return b;
}

bool deflate_bytes(const std::vector<std::uint8_t>& in, bool gzip, std::vector<std::uint8_t>* out,
                   std::string* err) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    *err = "cannot start zlib";
    return false;
  }
  out->resize(deflateBound(&zs, static_cast<uLong>(in.size())) + 32);
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out->data();
  zs.avail_out = static_cast<uInt>(out->size());
  const int rc = deflate(&zs, Z_FINISH);
  out->resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) {
    *err = "zlib could not compress the layer";
    return false;
  }
  return true;
}

// zlib and gzip streams alike (inflate detects the header).
bool inflate_bytes(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>* out, std::string* err) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 32) != Z_OK) {
    *err = "cannot start zlib";
    return false;
  }
  out->assign(cell_bytes + 1, 0);  // one byte more shows a stream that is too long
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out->data();
  zs.avail_out = static_cast<uInt>(out->size());
  const int rc = inflate(&zs, Z_FINISH);
  const uLong got = zs.total_out;
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) {
    *err = got > cell_bytes ? "compressed cells expand to more than 128 × 128 cells"
                            : "compressed cells are damaged or cut short";
    return false;
  }
  out->resize(got);
  return true;
}

bool unzstd_bytes(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>* out, std::string* err) {
  out->assign(cell_bytes + 1, 0);
  const std::size_t got = ZSTD_decompress(out->data(), out->size(), in.data(), in.size());
  if (ZSTD_isError(got)) {
    *err = ZSTD_getErrorCode(got) == ZSTD_error_dstSize_tooSmall
               ? "compressed cells expand to more than 128 × 128 cells"
               : "compressed cells are damaged or cut short";
    return false;
  }
  out->resize(got);
  return true;
}

// A cell's text as the map writes it, cut short when it is long.
std::string as_written(std::string_view cell) {
  constexpr std::size_t shown_max = 24;
  std::string out(1, '"');
  out.append(cell.substr(0, shown_max));
  return out.append(cell.size() > shown_max ? "...\"" : "\"");
}

bool parse_csv(std::string_view text, std::vector<std::uint32_t>* gids, std::string* err) {
  gids->clear();
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size()) break;
    if (gids->size() == plane_words) {
      *err = "holds more than 128 × 128 cells";
      return false;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] != ',' && !is_space(text[end])) ++end;
    const std::string_view cell = text.substr(i, end - i);
    std::uint32_t v = 0;
    const auto [stop, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), v);
    if (cell.empty() || ec != std::errc() || stop != cell.data() + cell.size()) {
      *err = cell_place(gids->size()) + ": " +
             (cell.empty() ? "no tile number" : as_written(cell) + " is not a tile number");
      return false;
    }
    gids->push_back(v);
    i = end;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size()) break;
    if (text[i] != ',') {
      *err = cell_place(gids->size() - 1) + ": no comma after the tile number";
      return false;
    }
    ++i;
  }
  return true;
}

}  // namespace

std::string cell_place(std::size_t i) {
  return "x " + std::to_string(i % map_side) + ", y " + std::to_string(i / map_side);
}

std::string base64_encode(const std::vector<std::uint8_t>& data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, data.size() - i);
    std::uint32_t v = std::uint32_t(data[i]) << 16;
    if (n > 1) v |= std::uint32_t(data[i + 1]) << 8;
    if (n > 2) v |= data[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += n > 1 ? alphabet[(v >> 6) & 63] : '=';
    out += n > 2 ? alphabet[v & 63] : '=';
  }
  return out;
}

bool base64_decode(std::string_view text, std::vector<std::uint8_t>* out) {
  std::array<int, 256> value{};
  value.fill(-1);
  for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(alphabet[i])] = i;
  out->clear();
  std::uint32_t acc = 0;
  int bits = 0, pad = 0;
  for (char c : text) {
    if (is_space(c)) continue;
    if (c == '=') {
      ++pad;
      continue;
    }
    const int v = value[static_cast<unsigned char>(c)];
    if (v < 0 || pad > 0) return false;  // a stray character, or data after the padding
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  // Left-over bits must be the zero fill of a properly padded last group.
  return pad <= 2 && bits < 6 && (acc & ((1u << bits) - 1)) == 0;
}

const char* compression_name(layer_encoding enc) {
  switch (enc) {
    case layer_encoding::base64_zlib: return "zlib";
    case layer_encoding::base64_gzip: return "gzip";
    case layer_encoding::base64_zstd: return "zstd";
    default: return "";
  }
}

bool encode_cells(const std::vector<std::uint32_t>& gids, layer_encoding enc, std::string* out, std::string* err) {
  if (enc == layer_encoding::csv) {
    out->clear();
    for (std::size_t i = 0; i < gids.size(); ++i) {
      if (i % map_side == 0) *out += '\n';
      *out += std::to_string(gids[i]);
      if (i + 1 < gids.size()) *out += ',';
    }
    *out += '\n';
    return true;
  }
  std::vector<std::uint8_t> raw = gid_bytes(gids), packed;
  switch (enc) {
    case layer_encoding::base64_zlib:
    case layer_encoding::base64_gzip:
      if (!deflate_bytes(raw, enc == layer_encoding::base64_gzip, &packed, err)) return false;
      raw.swap(packed);
      break;
    case layer_encoding::base64_zstd: {
      packed.resize(ZSTD_compressBound(raw.size()));
      const std::size_t n =
          ZSTD_compress(packed.data(), packed.size(), raw.data(), raw.size(), ZSTD_CLEVEL_DEFAULT);
      if (ZSTD_isError(n)) {
        *err = std::string("zstd: ") + ZSTD_getErrorName(n);
        return false;
      }
      packed.resize(n);
      raw.swap(packed);
      break;
    }
    default: break;
  }
  *out = base64_encode(raw);
  return true;
}

bool decode_cells(std::string_view text, std::string_view encoding, std::string_view compression,
                  std::vector<std::uint32_t>* gids, std::string* err) {
  if (encoding == "csv") {
    if (!compression.empty()) {
      *err = "CSV cells cannot be compressed";
      return false;
    }
    if (!parse_csv(text, gids, err)) return false;
  } else if (encoding == "base64") {
    std::vector<std::uint8_t> raw, unpacked;
    if (!base64_decode(text, &raw)) {
      *err = "cells are not valid base64";
      return false;
    }
    if (compression == "zlib" || compression == "gzip") {
      if (!inflate_bytes(raw, &unpacked, err)) return false;
      raw.swap(unpacked);
    } else if (compression == "zstd") {
      if (!unzstd_bytes(raw, &unpacked, err)) return false;
      raw.swap(unpacked);
    } else if (!compression.empty()) {
      *err = "unknown compression \"" + std::string(compression) + "\"";
      return false;
    }
    if (raw.size() % 4 != 0) {
      *err = "cells are " + std::to_string(raw.size()) + " bytes, not whole 32-bit tile numbers";
      return false;
    }
    gids->resize(raw.size() / 4);
    for (std::size_t i = 0; i < gids->size(); ++i)
      (*gids)[i] = raw[4 * i] | std::uint32_t(raw[4 * i + 1]) << 8 | std::uint32_t(raw[4 * i + 2]) << 16 |
                   std::uint32_t(raw[4 * i + 3]) << 24;
  } else {
    *err = "unknown layer encoding \"" + std::string(encoding) + "\"";
    return false;
  }
  if (gids->size() != plane_words) {
    *err = "holds " + std::to_string(gids->size()) + " cells, not 128 × 128";
    return false;
  }
  return true;
}

}  // namespace mvlmap
