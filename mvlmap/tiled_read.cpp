// Import of a Tiled map, JSON or XML, back into three planes of words.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <set>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "layer_data.hpp"
#include "stream.hpp"
#include "tiled_map.hpp"
#include "tiled_names.hpp"

namespace {

using json = nlohmann::json;

// Tiled keeps the flip and rotation of a cell in the top four bits of its gid.
constexpr std::uint32_t flag_bits = 0xF0000000u;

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
  layer_cells layers[num_planes];
  map_properties properties;
};

bool parse_int(std::string_view text, std::int64_t* out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

// A map of 128 × 128 cells is well under a megabyte as Tiled writes it;
// anything this large is no such map, and is not read into memory.
constexpr std::uint64_t max_map_file = 64u << 20;

const char* file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Closes the descriptor on every path.
struct fd_closer {
  int fd;
  ~fd_closer() { sys_close(fd); }
};

// The whole of a map or tileset file. Anything but a regular file (a FIFO, a
// device such as /dev/zero) and a file over the limit are refused before
// anything is read; O_NONBLOCK, so that not even the open can wait.
bool read_map_file(const std::string& path, std::string* text, std::string* err) {
  auto regular = [&](const struct stat& st) {
    if (!S_ISREG(st.st_mode)) *err = std::string("is ") + file_kind(st.st_mode) + ", not a regular file";
    return S_ISREG(st.st_mode);
  };
  auto cannot_open = [&] {
    *err = std::string("cannot open: ") + std::strerror(errno);
    return false;
  };
  // Looked at before it is opened: opening a FIFO would let a writer that
  // waits on it go on. fstat then makes sure it is still what stat saw.
  struct stat st {};
  if (sys_stat(path.c_str(), &st) != 0) return cannot_open();
  if (!regular(st)) return false;
  const int fd = sys_open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return cannot_open();
  const fd_closer closer{fd};
  if (sys_fstat(fd, &st) != 0) return cannot_open();
  if (!regular(st)) return false;
  auto too_large = [&](std::uint64_t size) {
    *err = "is " + std::to_string(size) + " bytes, larger than the 64 MiB a map or tileset may have";
    return false;
  };
  if (static_cast<std::uint64_t>(st.st_size) > max_map_file) return too_large(static_cast<std::uint64_t>(st.st_size));
  text->resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  while (true) {
    // One byte of room beyond the size shows a file that grew meanwhile.
    if (got == text->size()) {
      if (got > max_map_file) return too_large(got);
      text->resize(std::min<std::size_t>(2 * got, max_map_file + 1));
    }
    const ssize_t n = sys_read(fd, text->data() + got, text->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = std::string("read error: ") + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text->resize(got);
  return true;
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

// A level's map, even with a tile and a label for every one of the 65,536
// words, has under a million JSON values. A document of tiny values costs
// some twenty times its text as a tree, so past this many the parse stops.
constexpr std::size_t max_json_values = 2'000'000;

bool parse_json(const std::string& text, json* doc, std::string* err) {
  struct too_many_values {};
  std::size_t values = 0;
  const json::parser_callback_t count = [&values](int, json::parse_event_t event, json&) {
    if (event != json::parse_event_t::key && event != json::parse_event_t::object_end &&
        event != json::parse_event_t::array_end && ++values > max_json_values)
      throw too_many_values{};
    return true;
  };
  try {
    *doc = json::parse(text, count);
  } catch (const json::parse_error& e) {
    *err = "not valid JSON (at byte " + std::to_string(e.byte) + ")";
    return false;
  } catch (const too_many_values&) {
    *err = "holds more than " + std::to_string(max_json_values) + " JSON values, far more than a level's map";
    return false;
  }
  return true;
}

const char* xml_problem(pugi::xml_parse_status status) {
  switch (status) {
    case pugi::status_out_of_memory: return "out of memory";
    case pugi::status_unrecognized_tag: return "a tag that cannot be read";
    case pugi::status_bad_pi: return "a bad processing instruction";
    case pugi::status_bad_comment: return "a bad comment";
    case pugi::status_bad_cdata: return "a bad CDATA section";
    case pugi::status_bad_doctype: return "a bad document type";
    case pugi::status_bad_pcdata: return "bad text";
    case pugi::status_bad_start_element: return "a bad start tag";
    case pugi::status_bad_attribute: return "a bad attribute";
    case pugi::status_bad_end_element: return "a bad end tag";
    case pugi::status_end_element_mismatch: return "an end tag that does not match its start tag";
    case pugi::status_no_document_element: return "no element";
    default: return "cannot be parsed";
  }
}

// Parses text in place: the document points into it, so text must outlive doc.
bool parse_xml(std::string& text, pugi::xml_document* doc, std::string* err) {
  const pugi::xml_parse_result r = doc->load_buffer_inplace(text.data(), text.size());
  if (r) return true;
  *err = std::string("not valid XML (") + xml_problem(r.status) + " at byte " + std::to_string(r.offset) + ")";
  return false;
}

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

// ---- JSON ----

// obj[key] when obj is an object that has it, else nothing.
const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A text member, or fallback when there is none; false with *err (what
// names the owner) when it is there but no text.
bool json_string(const json& obj, const char* key, const char* fallback, const std::string& what,
                 std::string* out, std::string* err) {
  const json* v = member(obj, key);
  if (v == nullptr) {
    *out = fallback;
    return true;
  }
  if (!v->is_string()) {
    *err = what + "'s " + key + " is " + v->dump() + ", not a text";
    return false;
  }
  *out = v->get<std::string>();
  return true;
}

// A list member (empty when there is none); false when it is something else.
bool json_list(const json& obj, const char* key, const std::string& what, const json** out, std::string* err) {
  static const json none = json::array();
  const json* v = member(obj, key);
  *out = v != nullptr ? v : &none;
  if ((*out)->is_array()) return true;
  *err = what + "'s " + key + " is not a list";
  return false;
}

bool json_int(const json& obj, const char* key, std::int64_t* out) {
  const json* v = member(obj, key);
  if (v == nullptr || !v->is_number_integer()) return false;
  *out = v->get<std::int64_t>();
  return true;
}

std::optional<std::string> json_size(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (v == nullptr) return std::nullopt;
  return v->dump();
}

// The reason for a tile number, tile id or firstgid given as value.
std::string not_a_u32(const std::string& what, const std::string& value) {
  return what + " " + value + " is not a whole number from 0 to " + std::to_string(UINT32_MAX);
}

// A whole JSON number from 0 to 2^32 - 1; a float or anything out of range
// is not one (converting those would be undefined).
bool json_u32(const json& v, std::uint32_t* out) {
  if (v.is_number_unsigned()) {
    const std::uint64_t u = v.get<std::uint64_t>();
    if (u > UINT32_MAX) return false;
    *out = static_cast<std::uint32_t>(u);
    return true;
  }
  if (!v.is_number_integer()) return false;
  const std::int64_t i = v.get<std::int64_t>();
  if (i < 0 || i > std::int64_t{UINT32_MAX}) return false;
  *out = static_cast<std::uint32_t>(i);
  return true;
}

std::string json_text(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// One property of Tiled's form {"name", "type", "value"}; what names its owner.
bool json_property(const json& p, const std::string& what, std::string* name, std::string* type,
                   const json** value, std::string* err) {
  if (!p.is_object() || !member(p, "name") || !member(p, "name")->is_string()) {
    *err = what + " has a property without a name";
    return false;
  }
  *name = p["name"].get<std::string>();
  if (!json_string(p, "type", "string", "property " + *name, type, err)) return false;
  *value = member(p, "value");
  if (*value == nullptr) {
    *err = "property " + *name + " has no value";
    return false;
  }
  return true;
}

bool json_properties(const json& obj, map_properties& props, std::string* err) {
  const json* list;
  if (!json_list(obj, "properties", "the map", &list, err)) return false;
  for (const json& p : *list) {
    std::string name, type;
    const json* value;
    if (!json_property(p, "the map", &name, &type, &value, err) ||
        !take_property(props, name, type, json_text(*value), err))
      return false;
  }
  return true;
}

bool xml_tileset_body(const pugi::xml_node& ts, tileset_words* out, std::string* err);

// The tileset's own fields, from the map or from its file.
bool json_tileset_body(const json& ts, tileset_words* out, std::string* err) {
  if (!ts.is_object()) {
    *err = "a tileset is not an object";
    return false;
  }
  if (!json_string(ts, "name", "", "a tileset", &out->name, err)) return false;
  const std::string what = "tileset \"" + out->name + "\"";
  std::int64_t count;
  if (json_int(ts, "tilecount", &count)) out->tilecount = count;
  const json* tiles;
  if (!json_list(ts, "tiles", what, &tiles, err)) return false;
  std::set<std::uint32_t> ids;
  for (const json& tile : *tiles) {
    const json* id_value = member(tile, "id");
    if (id_value == nullptr) {
      *err = what + ": a tile has no id";
      return false;
    }
    std::uint32_t id;
    if (!json_u32(*id_value, &id)) {
      *err = what + ": " + not_a_u32("tile id", id_value->dump());
      return false;
    }
    if (!tile_id_is_new(ids, id, what, err)) return false;
    const std::string tile_what = what + ", tile " + std::to_string(id);
    const json* props;
    if (!json_list(tile, "properties", tile_what, &props, err)) return false;
    for (const json& p : *props) {
      std::string name, type;
      const json* value;
      if (!json_property(p, tile_what, &name, &type, &value, err)) return false;
      if (name != prop_word) continue;
      const bool whole = value->is_number_integer();
      const std::int64_t word = whole ? value->get<std::int64_t>() : 0;
      if (!take_word(out, id, whole, word, value->dump(), tile_what, err)) return false;
    }
  }
  return true;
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
    pugi::xml_document doc;
    if (!parse_xml(text, &doc, err) || !xml_tileset_body(doc.child("tileset"), out, err)) {
      *err = "tileset " + file.string() + ": " + *err;
      return false;
    }
    return true;
  }
  json ts;
  if (!parse_json(text, &ts, err) || !json_tileset_body(ts, out, err)) {
    *err = "tileset " + file.string() + ": " + *err;
    return false;
  }
  return true;
}

bool json_layer(const json& layer, map_content& m, std::string* err) {
  if (!layer.is_object()) {
    *err = "a layer is not an object";
    return false;
  }
  std::string name, type;
  if (!json_string(layer, "name", "", "a layer", &name, err) ||
      !json_string(layer, "type", "", "layer " + name, &type, err))
    return false;
  if (type != "tilelayer") return not_a_tile_layer(name, type, err);
  int p;
  if (!claim_layer(m, name, &p, err)) return false;
  if (!check_size(json_size(layer, "width"), json_size(layer, "height"), "layer " + name, err)) return false;
  const json* data = member(layer, "data");
  if (data == nullptr) {
    *err = "layer " + name + " has no data";
    return false;
  }
  std::vector<std::uint32_t>& gids = m.layers[p].gids;
  if (data->is_array()) {
    if (data->size() != plane_words) {
      *err = "layer " + name + " holds " + std::to_string(data->size()) + " cells, not 128 × 128";
      return false;
    }
    gids.clear();
    gids.reserve(plane_words);
    for (const json& g : *data) {
      if (!g.is_number_unsigned() || g.get<std::uint64_t>() > UINT32_MAX) {
        *err = layer_cell(name, gids.size()) + g.dump() + " is not a tile number";
        return false;
      }
      gids.push_back(g.get<std::uint32_t>());
    }
    return true;
  }
  if (!data->is_string()) {
    *err = "layer " + name + "'s data is neither a list nor a text";
    return false;
  }
  std::string encoding, compression;
  if (!json_string(layer, "encoding", "csv", "layer " + name, &encoding, err) ||
      !json_string(layer, "compression", "", "layer " + name, &compression, err))
    return false;
  if (!decode_cells(data->get_ref<const std::string&>(), encoding, compression, &gids, err)) {
    *err = "layer " + name + ": " + *err;
    return false;
  }
  return true;
}

bool read_json_map(const std::string& path, map_content& m, std::string* err) {
  json doc;
  {
    std::string text;
    if (!read_map_file(path, &text, err) || !parse_json(text, &doc, err)) return false;
  }
  std::string type;
  if (!doc.is_object() || !json_string(doc, "type", "map", "the map", &type, err) || type != "map") {
    *err = "not a Tiled map";
    return false;
  }
  if (const json* infinite = member(doc, "infinite"); infinite != nullptr && *infinite != false) {
    *err = infinite->is_boolean() ? "an infinite map has no fixed size; make it finite (128 × 128) first"
                                  : "the map's infinite is " + infinite->dump() + ", not true or false";
    return false;
  }
  if (!check_size(json_size(doc, "width"), json_size(doc, "height"), "the map", err)) return false;
  if (!json_properties(doc, m.properties, err)) return false;
  const json* sets;
  if (!json_list(doc, "tilesets", "the map", &sets, err)) return false;
  for (const json& ts : *sets) {
    tileset_words t;
    const json* firstgid = member(ts, "firstgid");
    if (firstgid == nullptr) {
      *err = "a tileset has no firstgid";
      return false;
    }
    if (!json_u32(*firstgid, &t.firstgid)) {
      *err = "a tileset's " + not_a_u32("firstgid", firstgid->dump());
      return false;
    }
    if (member(ts, "source") != nullptr) {
      std::string source;
      if (!json_string(ts, "source", "", "a tileset", &source, err) ||
          !load_external_tileset(path, source, &t, err))
        return false;
    } else {
      if (!json_tileset_body(ts, &t, err)) return false;
    }
    m.tilesets.push_back(std::move(t));
  }
  const json* layers = member(doc, "layers");
  if (layers == nullptr) {
    *err = "the map has no layers";
    return false;
  }
  if (!json_list(doc, "layers", "the map", &layers, err)) return false;
  for (const json& layer : *layers)
    if (!json_layer(layer, m, err)) return false;
  return true;
}

// ---- XML ----

std::optional<std::string> xml_size(const pugi::xml_node& node, const char* name) {
  const pugi::xml_attribute a = node.attribute(name);
  if (!a) return std::nullopt;
  return a.as_string();
}

// An attribute that holds a whole number from 0 to 2^32 - 1 and nothing else.
bool xml_u32(const pugi::xml_attribute& a, std::uint32_t* out) {
  std::int64_t v;
  if (!parse_int(a.as_string(), &v) || v < 0 || v > std::int64_t{UINT32_MAX}) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

std::string not_a_u32(const char* what, const pugi::xml_attribute& a) {
  std::string quoted = "\"";
  quoted += a.as_string();
  quoted += '"';
  return not_a_u32(what, quoted);
}

bool xml_tileset_body(const pugi::xml_node& ts, tileset_words* out, std::string* err) {
  if (!ts) {
    *err = "no tileset element";
    return false;
  }
  out->name = ts.attribute("name").as_string();
  const std::string what = "tileset \"" + out->name + "\"";
  if (ts.attribute("tilecount")) out->tilecount = ts.attribute("tilecount").as_llong();
  std::set<std::uint32_t> ids;
  for (pugi::xml_node tile : ts.children("tile")) {
    if (!tile.attribute("id")) {
      *err = what + ": a tile has no id";
      return false;
    }
    std::uint32_t id;
    if (!xml_u32(tile.attribute("id"), &id)) {
      *err = what + ": " + not_a_u32("tile id", tile.attribute("id"));
      return false;
    }
    if (!tile_id_is_new(ids, id, what, err)) return false;
    for (pugi::xml_node p : tile.child("properties").children("property")) {
      if (std::string(p.attribute("name").as_string()) != prop_word) continue;
      const std::string value = p.attribute("value").as_string();
      std::int64_t v = 0;
      const bool whole = std::string(p.attribute("type").as_string()) == "int" && parse_int(value, &v);
      if (!take_word(out, id, whole, v, "\"" + value + "\"", what + ", tile " + std::to_string(id), err))
        return false;
    }
  }
  return true;
}

bool xml_layer(const pugi::xml_node& layer, map_content& m, std::string* err) {
  const std::string name = layer.attribute("name").as_string();
  int p;
  if (!claim_layer(m, name, &p, err)) return false;
  if (!check_size(xml_size(layer, "width"), xml_size(layer, "height"), "layer " + name, err)) return false;
  const pugi::xml_node data = layer.child("data");
  std::vector<std::uint32_t>& gids = m.layers[p].gids;
  const std::string encoding = data.attribute("encoding").as_string();
  if (encoding.empty()) {
    // The oldest form: one element per cell.
    gids.clear();
    for (pugi::xml_node tile : data.children("tile")) {
      std::uint32_t gid = 0;  // Tiled writes an empty cell as <tile/>
      if (gids.size() == plane_words) {
        *err = "layer " + name + " holds more than 128 × 128 cells";
        return false;
      }
      if (tile.attribute("gid") && !xml_u32(tile.attribute("gid"), &gid)) {
        *err = layer_cell(name, gids.size()) + not_a_u32("tile", tile.attribute("gid"));
        return false;
      }
      gids.push_back(gid);
    }
    if (gids.size() != plane_words) {
      *err = "layer " + name + " holds " + std::to_string(gids.size()) + " cells, not 128 × 128";
      return false;
    }
    return true;
  }
  if (!decode_cells(data.text().get(), encoding, data.attribute("compression").as_string(), &gids, err)) {
    *err = "layer " + name + ": " + *err;
    return false;
  }
  return true;
}

bool read_xml_map(const std::string& path, map_content& m, std::string* err) {
  std::string text;
  pugi::xml_document doc;
  if (!read_map_file(path, &text, err) || !parse_xml(text, &doc, err)) return false;
  const pugi::xml_node map = doc.child("map");
  if (!map) {
    *err = "not a Tiled map";
    return false;
  }
  if (map.attribute("infinite").as_int() != 0) {
    *err = "an infinite map has no fixed size; make it finite (128 × 128) first";
    return false;
  }
  if (!check_size(xml_size(map, "width"), xml_size(map, "height"), "the map", err)) return false;
  for (pugi::xml_node p : map.child("properties").children("property")) {
    const char* type = p.attribute("type") ? p.attribute("type").as_string() : "string";
    // Tiled writes a string with a line break as the element's text.
    const std::string value = p.attribute("value") ? p.attribute("value").as_string() : p.text().get();
    if (!take_property(m.properties, p.attribute("name").as_string(), type, value, err)) return false;
  }
  for (pugi::xml_node child : map.children()) {
    const std::string kind = child.name();
    if (kind == "tileset") {
      tileset_words t;
      if (!xml_u32(child.attribute("firstgid"), &t.firstgid)) {
        *err = "a tileset's " + not_a_u32("firstgid", child.attribute("firstgid"));
        return false;
      }
      const bool ok = child.attribute("source")
                          ? load_external_tileset(path, child.attribute("source").as_string(), &t, err)
                          : xml_tileset_body(child, &t, err);
      if (!ok) return false;
      m.tilesets.push_back(std::move(t));
    } else if (kind == "layer") {
      if (!xml_layer(child, m, err)) return false;
    } else if (kind == "objectgroup" || kind == "imagelayer" || kind == "group") {
      return not_a_tile_layer(child.attribute("name").as_string(), kind, err);
    }
  }
  return true;
}

}  // namespace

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
  if (props.name_bytes && (!props.name || *props.name == name_text(*props.name_bytes))) {
    *out = *props.name_bytes;
    return true;
  }
  if (!props.name) {
    *err = std::string("the map has no ") + prop_name + " property";
    return false;
  }
  if (props.name->size() > name_size) {
    *err = "the name \"" + *props.name + "\" is longer than 24 bytes";
    return false;
  }
  out->fill(0);
  std::copy(props.name->begin(), props.name->end(), out->begin());
  return true;
}
