// Import of a Tiled map, JSON or XML, back into three planes of words: the
// checks and the gathering both readers share, and the turn of cells into words.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <new>

#include "mavpack/files.hpp"
#include "mavpack/level_name.hpp"
#include "support/library_reporter.hpp"
#include "tiled/layer_data.hpp"
#include "tiled/tiled_map.hpp"
#include "tiled/tiled_names.hpp"
#include "tiled/tiled_read_parts.hpp"

using namespace mavpack;
using namespace fact_words;

namespace mvlmap {

namespace tiled_read {

namespace {

// Tiled keeps the flip and rotation of a cell in the top four bits of its gid.
constexpr std::uint32_t flag_bits = 0xF0000000u;

// A map of 128 × 128 cells is well under a megabyte as Tiled writes it;
// anything this large is no such map, and is not read into memory.
constexpr std::uint64_t max_map_file = 64u << 20;

}  // namespace

bool parse_int(std::string_view text, std::int64_t* out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

// The whole of a map or tileset file. Anything but a regular file (a FIFO, a
// device such as /dev/zero) and a file over the limit are refused before
// anything is read; O_NONBLOCK, so that not even the open can wait.
bool read_map_file(const std::string& path, std::string* text, std::string* err) {
  small_file f = read_small_file(path, max_map_file);
  switch (f.status) {
    case small_file_status::ok: *text = std::move(f.bytes); return true;
    case small_file_status::not_regular:
      *err = f.directory                       ? "is a directory, not a regular file"
             : f.special != special_file::none ? "is " + special_file_words(f.special) + ", not a regular file"
                                               : "is not a regular file";
      return false;
    case small_file_status::too_large:
      *err = "is " + std::to_string(f.size) + " bytes, larger than the 64 MiB a map or tileset may have";
      return false;
    case small_file_status::failed: break;
  }
  const bool reading = std::strcmp(f.failure.call, "read") == 0;
  *err = std::string(reading ? "read error: " : "cannot open: ") + std::strerror(f.failure.err);
  return false;
}

// A width and height as the map writes them (nothing when it has none);
// only "128" for both is a level's size.
bool check_size(const std::optional<std::string>& width, const std::optional<std::string>& height,
                const std::string& what, std::string* err) {
  if (!width || !height) {
    *err = what + " has no " + (width ? "height" : "width");
    return false;
  }
  if (*width == "128" && *height == "128") return true;
  *err = what + " is " + *width + " × " + *height + " tiles, not 128 × 128";
  return false;
}

// Where cell i of a layer lies, from 0 as Tiled counts.
std::string layer_cell(const std::string& layer, std::size_t i) {
  return "layer " + layer + ": " + cell_place(i) + ": ";
}

// The plane of a tile layer's name; false for a name that is not W, S or I
// or one that came before.
bool claim_layer(map_content& m, const std::string& name, int* plane, std::string* err) {
  for (int p = 0; p < num_planes; ++p)
    if (name == layer_names[p]) {
      if (m.layers[p].seen) {
        *err = "two layers are named " + name;
        return false;
      }
      m.layers[p].seen = true;
      *plane = p;
      return true;
    }
  *err = "layer \"" + name + "\" is none of W, S and I";
  return false;
}

bool not_a_tile_layer(const std::string& name, const std::string& kind, std::string* err) {
  *err = "layer \"" + name + "\" is of type \"" + kind + "\", not a tile layer";
  return false;
}

// A map property, its type as Tiled names it ("string" when absent) and its
// value as text. Properties of other names are the user's own and ignored.
bool take_property(map_properties& props, const std::string& name, const std::string& type,
                   const std::string& value, std::string* err) {
  const bool is_int = type == "int";
  auto want = [&](bool ok, const char* what) {
    if (!ok) *err = "property " + name + " is not " + what;
    return ok;
  };
  if (name == prop_name) {
    if (!want(type == "string", "a string")) return false;
    props.name = value;
  } else if (name == prop_name_bytes) {
    std::array<std::uint8_t, name_size> raw{};
    bool ok = type == "string" && value.size() == 2 * name_size;
    for (std::size_t i = 0; ok && i < name_size; ++i) {
      const auto [end, ec] = std::from_chars(value.data() + 2 * i, value.data() + 2 * i + 2, raw[i], 16);
      ok = ec == std::errc() && end == value.data() + 2 * i + 2;
    }
    if (!want(ok, "48 hexadecimal digits")) return false;
    props.name_bytes = raw;
  } else if (name == prop_slot) {
    std::int64_t v;
    if (!want(is_int && parse_int(value, &v) && v >= 0 && v < max_levels, "a slot from 0 to 99")) return false;
    props.slot = static_cast<int>(v);
  } else if (name == prop_rlewtag || name == prop_specials || name == prop_crc) {
    // Tiled's ints are signed 32-bit; a field above 0x7FFFFFFF comes back negative.
    std::int64_t v;
    if (!want(is_int && parse_int(value, &v) && v >= INT32_MIN && v <= UINT32_MAX, "a 32-bit int")) return false;
    const auto field = static_cast<std::uint32_t>(v);
    (name == prop_rlewtag ? props.RLEWtag : name == prop_specials ? props.MapSpecials : props.CRC) = field;
  }
  return true;
}

// Tiled gives every tile of a tileset its own id; a second tile of one id
// would make the word of its cells a matter of order.
bool tile_id_is_new(std::set<std::uint32_t>& ids, std::uint32_t id, const std::string& tileset, std::string* err) {
  if (ids.insert(id).second) return true;
  *err = tileset + ": two tiles have the id " + std::to_string(id);
  return false;
}

// A tile's mavorn.word: a whole number (written as text when it is none),
// and only one of them.
bool take_word(tileset_words* set, std::uint32_t id, bool whole, std::int64_t word, const std::string& written,
               const std::string& tile, std::string* err) {
  if (!whole) {
    *err = tile + ": " + prop_word + " is " + written + ", not a whole number";
    return false;
  }
  if (!set->words.emplace(id, word).second) {
    *err = tile + " has two " + prop_word + " properties";
    return false;
  }
  return true;
}

// The reason for a tile number, tile id or firstgid given as value.
std::string not_a_u32(const std::string& what, const std::string& value) {
  return what + " " + value + " is not a whole number from 0 to " + std::to_string(UINT32_MAX);
}

bool load_external_tileset(const std::string& map_path, const std::string& source, tileset_words* out,
                           std::string* err) {
  const std::filesystem::path file = std::filesystem::path(map_path).parent_path() / source;
  // The map names the file: a device or a pipe there could be read forever.
  std::string text;
  if (!read_map_file(file.string(), &text, err)) {
    *err = "tileset " + file.string() + ": " + *err;
    return false;
  }
  std::string ext = file.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".tsx" || ext == ".xml") {
    if (!xml_tileset_file(text, out, err)) {
      *err = "tileset " + file.string() + ": " + *err;
      return false;
    }
    return true;
  }
  if (!json_tileset_file(text, out, err)) {
    *err = "tileset " + file.string() + ": " + *err;
    return false;
  }
  return true;
}

namespace {

// The word of every cell, or the first cell that has none.
bool cells_to_words(const map_content& m, int p, std::vector<std::uint16_t>* out, std::string* err) {
  out->assign(plane_words, 0);
  const std::vector<std::uint32_t>& gids = m.layers[p].gids;
  for (std::size_t i = 0; i < plane_words; ++i) {
    const std::uint32_t gid = gids[i];
    if (gid == 0) continue;  // an empty cell is word 0
    auto where = [&] { return layer_cell(layer_names[p], i); };
    if (gid & flag_bits) {
      *err = where() + "the tile is flipped or rotated, which a word cannot be";
      return false;
    }
    const tileset_words* set = nullptr;
    for (const tileset_words& t : m.tilesets)
      if (t.firstgid <= gid && (!set || t.firstgid > set->firstgid)) set = &t;
    if (!set || (set->tilecount >= 0 && gid - set->firstgid >= set->tilecount)) {
      *err = where() + "tile " + std::to_string(gid) + " belongs to no tileset of the map";
      return false;
    }
    const std::uint32_t id = gid - set->firstgid;
    const auto word = set->words.find(id);
    if (word == set->words.end()) {
      *err = where() + "tile " + std::to_string(id) + " of tileset \"" + set->name + "\" has no " + prop_word +
             " property: it is not a tile of an exported level";
      return false;
    }
    if (word->second < 0 || word->second > 0xFFFF) {
      *err = where() + "tile " + std::to_string(id) + " of tileset \"" + set->name + "\" stands for " +
             std::to_string(word->second) + ", outside the word range 0 to 65535";
      return false;
    }
    (*out)[i] = static_cast<std::uint16_t>(word->second);
  }
  return true;
}

bool finish(const map_content& m, imported_map* out, std::string* err) {
  for (int p = 0; p < num_planes; ++p)
    if (!m.layers[p].seen) {
      *err = std::string("the map has no tile layer ") + layer_names[p];
      return false;
    }
  for (int p = 0; p < num_planes; ++p)
    if (!cells_to_words(m, p, &out->planes[p], err)) return false;
  out->properties = m.properties;
  return true;
}

}  // namespace

}  // namespace tiled_read

using namespace tiled_read;

bool read_tiled_map(const std::string& path, imported_map* out, std::string* err) {
  map_format format;
  if (!map_format_of(path, &format, err)) return false;
  map_content m;
  bool ok;
  try {
    ok = format == map_format::json ? read_json_map(path, m, err) : read_xml_map(path, m, err);
    if (ok) ok = finish(m, out, err);
  } catch (const std::bad_alloc&) {
    *err = "out of memory";
    ok = false;
  } catch (const std::exception&) {
    // Every shape the readers expect is checked; this is a safety net, and
    // a library's own words would mean nothing to the user.
    *err = "not a Tiled map the reader understands";
    ok = false;
  }
  if (!ok) *err = path + ": " + *err;
  return ok;
}

bool resolve_name(const map_properties& props, std::array<std::uint8_t, name_size>* out, std::string* err) {
  if (props.name_bytes && (!props.name || *props.name == name_text(*props.name_bytes) ||
                           *props.name == xml_name_text(*props.name_bytes))) {
    *out = *props.name_bytes;
    return true;
  }
  if (!props.name) {
    *err = std::string("the map has no ") + prop_name + " property";
    return false;
  }
  const level_name_field name = level_name_from_utf8(*props.name);
  if (name.problem != name_text_refusal::none) {
    *err = "the name \"" + *props.name + "\" " + name_problem_words(name);
    return false;
  }
  std::copy(name.bytes.begin(), name.bytes.end(), out->begin());
  return true;
}

}  // namespace mvlmap
