// The JSON reader of Tiled maps (.tmj) and tilesets (.tsj).
#include <nlohmann/json.hpp>

#include "tiled/layer_data.hpp"
#include "tiled/tiled_names.hpp"
#include "tiled/tiled_read_parts.hpp"

using namespace mavpack;

namespace mvlmap {

namespace tiled_read {

namespace {

using json = nlohmann::json;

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

// obj[key] when obj is an object that has it, else nothing.
const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A text member, or fallback when there is none; false with *err (what
// names the owner) when it is there but no text.
bool json_string(const json& obj, const char* key, const char* fallback, const std::string& what, std::string* out,
                 std::string* err) {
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

}  // namespace

bool json_tileset_file(const std::string& text, tileset_words* out, std::string* err) {
  json ts;
  return parse_json(text, &ts, err) && json_tileset_body(ts, out, err);
}

namespace {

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

}  // namespace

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

}  // namespace tiled_read

}  // namespace mvlmap
