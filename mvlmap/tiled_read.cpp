// Import of a Tiled map, JSON or XML, back into three planes of words.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "layer_data.hpp"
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

std::string read_text_file(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  *ok = in.good() || in.eof();
  return s.str();
}

bool check_size(std::int64_t width, std::int64_t height, const std::string& what, std::string* err) {
  if (width == map_side && height == map_side) return true;
  *err = what + " is " + std::to_string(width) + " × " + std::to_string(height) + " tiles, not 128 × 128";
  return false;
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

// The word of every cell, or the first cell that has none.
bool cells_to_words(const map_content& m, int p, std::vector<std::uint16_t>* out, std::string* err) {
  out->assign(plane_words, 0);
  const std::vector<std::uint32_t>& gids = m.layers[p].gids;
  for (std::size_t i = 0; i < plane_words; ++i) {
    const std::uint32_t gid = gids[i];
    if (gid == 0) continue;  // an empty cell is word 0
    auto where = [&] {
      return "layer " + std::string(layer_names[p]) + " at x " + std::to_string(i % map_side) + ", y " +
             std::to_string(i / map_side) + ": ";
    };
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

bool json_int(const json& obj, const char* key, std::int64_t* out) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return false;
  *out = it->get<std::int64_t>();
  return true;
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

bool json_properties(const json& obj, map_properties& props, std::string* err) {
  const auto it = obj.find("properties");
  if (it == obj.end()) return true;
  for (const json& p : *it)
    if (!take_property(props, p.at("name").get<std::string>(), p.value("type", "string"), json_text(p.at("value")),
                       err))
      return false;
  return true;
}

bool xml_tileset_body(const pugi::xml_node& ts, tileset_words* out, std::string* err);

// The tileset's own fields, from the map or from its file.
bool json_tileset_body(const json& ts, tileset_words* out, std::string* err) {
  out->name = ts.value("name", "");
  std::int64_t count;
  if (json_int(ts, "tilecount", &count)) out->tilecount = count;
  const auto tiles = ts.find("tiles");
  if (tiles == ts.end()) return true;
  for (const json& tile : *tiles) {
    const auto props = tile.find("properties");
    if (props == tile.end()) continue;
    std::uint32_t id;
    if (!json_u32(tile.at("id"), &id)) {
      *err = "tileset \"" + out->name + "\": " + not_a_u32("tile id", tile.at("id").dump());
      return false;
    }
    for (const json& p : *props) {
      if (p.at("name").get<std::string>() != prop_word || !p.at("value").is_number_integer()) continue;
      out->words[id] = p.at("value").get<std::int64_t>();
    }
  }
  return true;
}

bool load_external_tileset(const std::string& map_path, const std::string& source, tileset_words* out,
                           std::string* err) {
  const std::filesystem::path file = std::filesystem::path(map_path).parent_path() / source;
  // The map names the file: a device or a pipe there could be read forever.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    const bool there = std::filesystem::exists(file, ec);
    *err = "tileset " + file.string() + (there ? " is not a regular file" : " cannot be read");
    return false;
  }
  std::string ext = file.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".tsx" || ext == ".xml") {
    pugi::xml_document doc;
    const pugi::xml_parse_result r = doc.load_file(file.c_str());
    if (!r) {
      *err = "tileset " + file.string() + ": " + r.description();
      return false;
    }
    if (!xml_tileset_body(doc.child("tileset"), out, err)) return false;
    return true;
  }
  bool ok;
  const std::string text = read_text_file(file.string(), &ok);
  if (!ok || text.empty()) {
    *err = "tileset " + file.string() + " cannot be read";
    return false;
  }
  const json ts = json::parse(text, nullptr, false);
  if (ts.is_discarded() || !ts.is_object()) {
    *err = "tileset " + file.string() + " is not valid JSON";
    return false;
  }
  return json_tileset_body(ts, out, err);
}

bool json_layer(const json& layer, map_content& m, std::string* err) {
  const std::string name = layer.value("name", "");
  const std::string type = layer.value("type", "");
  if (type != "tilelayer") return not_a_tile_layer(name, type, err);
  int p;
  if (!claim_layer(m, name, &p, err)) return false;
  std::int64_t w = 0, h = 0;
  json_int(layer, "width", &w);
  json_int(layer, "height", &h);
  if (!check_size(w, h, "layer " + name, err)) return false;
  const json& data = layer.at("data");
  std::vector<std::uint32_t>& gids = m.layers[p].gids;
  if (data.is_array()) {
    gids.clear();
    for (const json& g : data) {
      if (!g.is_number_unsigned() || g.get<std::uint64_t>() > UINT32_MAX) {
        *err = "layer " + name + ": cell " + std::to_string(gids.size() + 1) + " is not a tile number";
        return false;
      }
      gids.push_back(g.get<std::uint32_t>());
    }
    if (gids.size() != plane_words) {
      *err = "layer " + name + " holds " + std::to_string(gids.size()) + " cells, not 128 × 128";
      return false;
    }
    return true;
  }
  if (!decode_cells(data.get<std::string>(), layer.value("encoding", "csv"), layer.value("compression", ""), &gids,
                    err)) {
    *err = "layer " + name + ": " + *err;
    return false;
  }
  return true;
}

bool read_json_map(const std::string& path, map_content& m, std::string* err) {
  bool ok;
  const std::string text = read_text_file(path, &ok);
  if (!ok) {
    *err = "cannot be read";
    return false;
  }
  const json doc = json::parse(text);
  if (!doc.is_object() || doc.value("type", "map") != "map") {
    *err = "not a Tiled map";
    return false;
  }
  if (doc.value("infinite", false)) {
    *err = "an infinite map has no fixed size; make it finite (128 × 128) first";
    return false;
  }
  std::int64_t w = 0, h = 0;
  json_int(doc, "width", &w);
  json_int(doc, "height", &h);
  if (!check_size(w, h, "the map", err)) return false;
  if (!json_properties(doc, m.properties, err)) return false;
  if (const auto sets = doc.find("tilesets"); sets != doc.end())
    for (const json& ts : *sets) {
      tileset_words t;
      if (!json_u32(ts.at("firstgid"), &t.firstgid)) {
        *err = "a tileset's " + not_a_u32("firstgid", ts.at("firstgid").dump());
        return false;
      }
      if (ts.contains("source")) {
        if (!load_external_tileset(path, ts.at("source").get<std::string>(), &t, err)) return false;
      } else {
        if (!json_tileset_body(ts, &t, err)) return false;
      }
      m.tilesets.push_back(std::move(t));
    }
  for (const json& layer : doc.at("layers"))
    if (!json_layer(layer, m, err)) return false;
  return true;
}

// ---- XML ----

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
  if (ts.attribute("tilecount")) out->tilecount = ts.attribute("tilecount").as_llong();
  for (pugi::xml_node tile : ts.children("tile")) {
    std::uint32_t id;
    if (!xml_u32(tile.attribute("id"), &id)) {
      *err = "tileset \"" + out->name + "\": " + not_a_u32("tile id", tile.attribute("id"));
      return false;
    }
    for (pugi::xml_node p : tile.child("properties").children("property")) {
      std::int64_t v;
      if (std::string(p.attribute("name").as_string()) == prop_word &&
          std::string(p.attribute("type").as_string()) == "int" && parse_int(p.attribute("value").as_string(), &v))
        out->words[id] = v;
    }
  }
  return true;
}

bool xml_layer(const pugi::xml_node& layer, map_content& m, std::string* err) {
  const std::string name = layer.attribute("name").as_string();
  int p;
  if (!claim_layer(m, name, &p, err)) return false;
  if (!check_size(layer.attribute("width").as_llong(), layer.attribute("height").as_llong(), "layer " + name, err))
    return false;
  const pugi::xml_node data = layer.child("data");
  std::vector<std::uint32_t>& gids = m.layers[p].gids;
  const std::string encoding = data.attribute("encoding").as_string();
  if (encoding.empty()) {
    // The oldest form: one element per cell.
    gids.clear();
    for (pugi::xml_node tile : data.children("tile")) {
      std::uint32_t gid = 0;  // Tiled writes an empty cell as <tile/>
      if (tile.attribute("gid") && !xml_u32(tile.attribute("gid"), &gid)) {
        *err = "layer " + name + ": cell " + std::to_string(gids.size() + 1) + ": " +
               not_a_u32("tile", tile.attribute("gid"));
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
  pugi::xml_document doc;
  const pugi::xml_parse_result r = doc.load_file(path.c_str());
  if (!r) {
    *err = std::string("not valid XML (") + r.description() + " at byte " + std::to_string(r.offset) + ")";
    return false;
  }
  const pugi::xml_node map = doc.child("map");
  if (!map) {
    *err = "not a Tiled map";
    return false;
  }
  if (map.attribute("infinite").as_int() != 0) {
    *err = "an infinite map has no fixed size; make it finite (128 × 128) first";
    return false;
  }
  if (!check_size(map.attribute("width").as_llong(), map.attribute("height").as_llong(), "the map", err))
    return false;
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
  } catch (const json::exception& e) {
    *err = std::string("not a valid Tiled map (") + e.what() + ")";
    ok = false;
  } catch (const std::exception& e) {
    *err = e.what();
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
