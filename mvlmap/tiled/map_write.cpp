// Export of one level as a Tiled map, JSON or XML.
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "mavpack/level_name.hpp"
#include "support/file_write.hpp"
#include "tiled/layer_data.hpp"
#include "tiled/tiled_map.hpp"
#include "tiled/tiled_names.hpp"
#include "tiled/tileset.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

using ojson = nlohmann::ordered_json;

std::string colour_text(rgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

// Tiled holds int properties as signed 32-bit numbers, so a 32-bit field is
// written as the signed number with the same bits; the reader takes either.
std::int32_t as_tiled_int(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// The cells of plane p. Word 0 is the first tile in W, so that a bare floor
// shows its colour, and an empty cell in S and I, so that W shows through;
// both read back as word 0.
std::vector<std::uint32_t> plane_gids(const map_level& level, const word_tileset& set, int p) {
  std::vector<std::uint32_t> gids(plane_words);
  for (std::size_t i = 0; i < plane_words; ++i) {
    const std::uint16_t w = level.planes[p][i];
    gids[i] = (w == 0 && p != 0) ? 0 : 1 + set.tile_of(w);
  }
  return gids;
}

std::string file_name_of(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// A JSON array of 16,384 numbers is dumped one number a line; a layer's
// cells stand in the file as rows of 128 instead, as Tiled writes them.
std::string csv_placeholder(int p) { return "@cells of layer " + std::string(layer_names[p]) + "@"; }

// The level's record as the map's properties, in the order both formats
// write them; `name` is the name as the format gives it text. An int's value
// is `number`, a string's `text`.
struct map_property {
  const char* name;
  bool is_int;
  std::string text;
  std::int64_t number = 0;
};
std::vector<map_property> map_properties(const map_level& level, std::string name) {
  return {
      {prop_name, false, std::move(name)},
      {prop_name_bytes, false, hex_bytes(level.Name.data(), level.Name.size())},
      {prop_slot, true, {}, level.slot},
      {prop_rlewtag, true, {}, as_tiled_int(level.RLEWtag)},
      {prop_specials, true, {}, as_tiled_int(level.MapSpecials)},
      {prop_crc, true, {}, as_tiled_int(level.CRC)},
  };
}

ojson json_property(const char* name, const char* type, ojson value) {
  return ojson{{"name", name}, {"type", type}, {"value", std::move(value)}};
}

// The map's own attributes and properties.
ojson json_map(const map_level& level, const palette& colours) {
  ojson m;
  m["type"] = "map";
  m["version"] = "1.8";
  m["orientation"] = "orthogonal";
  m["renderorder"] = "right-down";
  m["width"] = map_side;
  m["height"] = map_side;
  m["tilewidth"] = tile_px;
  m["tileheight"] = tile_px;
  m["infinite"] = false;
  m["backgroundcolor"] = colour_text(colours.colour(0));
  m["nextlayerid"] = num_planes + 1;
  m["nextobjectid"] = 1;
  ojson properties = ojson::array();
  for (map_property& p : map_properties(level, name_text(level.Name)))
    properties.push_back(p.is_int ? json_property(p.name, "int", p.number)
                                  : json_property(p.name, "string", std::move(p.text)));
  m["properties"] = std::move(properties);
  return m;
}

ojson json_tileset(const palette& colours, const word_tileset& set, const std::string& picture) {
  ojson tiles = ojson::array();
  for (std::uint32_t id = 0; id < set.tile_count(); ++id) {
    ojson props = ojson::array({json_property(prop_word, "int", set.words[id])});
    if (const std::string* label = colours.label(set.words[id]))
      props.push_back(json_property(prop_label, "string", *label));
    tiles.push_back(ojson{{"id", id}, {"properties", std::move(props)}});
  }
  return ojson{
      {"firstgid", 1},
      {"name", tileset_name},
      {"tilewidth", tile_px},
      {"tileheight", tile_px},
      {"tilecount", set.tile_count()},
      {"columns", set.columns},
      {"image", picture},
      {"imagewidth", set.columns * tile_px},
      {"imageheight", set.rows * tile_px},
      {"margin", 0},
      {"spacing", 0},
      {"tiles", std::move(tiles)},
  };
}

// The layers; CSV cells as placeholders, their rows in csv_rows.
bool json_layers(const map_level& level, const word_tileset& set, const std::string& path,
                 const export_options& opt, ojson* layers, std::string (&csv_rows)[num_planes], std::string* err) {
  *layers = ojson::array();
  for (int p = 0; p < num_planes; ++p) {
    const std::vector<std::uint32_t> gids = plane_gids(level, set, p);
    ojson layer{{"id", p + 1},
                {"name", layer_names[p]},
                {"type", "tilelayer"},
                {"width", map_side},
                {"height", map_side},
                {"x", 0},
                {"y", 0},
                {"opacity", 1},
                {"visible", true}};
    if (opt.encoding == layer_encoding::csv) {
      layer["data"] = csv_placeholder(p);
      std::string rows;
      encode_cells(gids, layer_encoding::csv, &rows, err);
      csv_rows[p].append("[").append(rows).append(" ]");
    } else {
      std::string text;
      if (!encode_cells(gids, opt.encoding, &text, err)) {
        *err = path + ": " + *err;
        return false;
      }
      layer["encoding"] = "base64";
      if (*compression_name(opt.encoding)) layer["compression"] = compression_name(opt.encoding);
      layer["data"] = std::move(text);
    }
    layers->push_back(std::move(layer));
  }
  return true;
}

// The map's text; path names the map, picture its tileset's picture.
bool write_json(const map_level& level, const palette& colours, const word_tileset& set, const std::string& path,
                const std::string& picture, const export_options& opt, std::string* map_text, std::string* err) {
  ojson m = json_map(level, colours);
  m["tilesets"] = ojson::array({json_tileset(colours, set, picture)});
  std::string csv_rows[num_planes];
  if (!json_layers(level, set, path, opt, &m["layers"], csv_rows, err)) return false;

  // Palette labels come from a file of the user's and need not be UTF-8.
  std::string text = m.dump(1, ' ', false, ojson::error_handler_t::replace) + "\n";
  // The layers come last, so their placeholders are the last occurrences
  // even if a name or label happens to spell one.
  for (int p = 0; p < num_planes; ++p) {
    if (csv_rows[p].empty()) continue;
    std::string quoted(1, '"');
    quoted.append(csv_placeholder(p)).append(1, '"');
    text.replace(text.rfind(quoted), quoted.size(), csv_rows[p]);
  }
  *map_text = std::move(text);
  return true;
}

void xml_property(pugi::xml_node props, const char* name, const char* type, const std::string& value) {
  pugi::xml_node p = props.append_child("property");
  p.append_attribute("name") = name;
  if (type) p.append_attribute("type") = type;
  p.append_attribute("value") = value.c_str();
}

void xml_map(pugi::xml_node m, const map_level& level, const palette& colours) {
  m.append_attribute("version") = "1.8";
  m.append_attribute("orientation") = "orthogonal";
  m.append_attribute("renderorder") = "right-down";
  m.append_attribute("width") = map_side;
  m.append_attribute("height") = map_side;
  m.append_attribute("tilewidth") = tile_px;
  m.append_attribute("tileheight") = tile_px;
  m.append_attribute("infinite") = 0;
  m.append_attribute("backgroundcolor") = colour_text(colours.colour(0)).c_str();
  m.append_attribute("nextlayerid") = num_planes + 1;
  m.append_attribute("nextobjectid") = 1;

  pugi::xml_node props = m.append_child("properties");
  for (const map_property& p : map_properties(level, xml_name_text(level.Name)))
    xml_property(props, p.name, p.is_int ? "int" : nullptr, p.is_int ? std::to_string(p.number) : p.text);
}

void xml_tileset(pugi::xml_node ts, const palette& colours, const word_tileset& set, const std::string& picture) {
  ts.append_attribute("firstgid") = 1;
  ts.append_attribute("name") = tileset_name;
  ts.append_attribute("tilewidth") = tile_px;
  ts.append_attribute("tileheight") = tile_px;
  ts.append_attribute("tilecount") = set.tile_count();
  ts.append_attribute("columns") = set.columns;
  pugi::xml_node img = ts.append_child("image");
  img.append_attribute("source") = picture.c_str();
  img.append_attribute("width") = set.columns * tile_px;
  img.append_attribute("height") = set.rows * tile_px;
  for (std::uint32_t id = 0; id < set.tile_count(); ++id) {
    pugi::xml_node tile = ts.append_child("tile");
    tile.append_attribute("id") = id;
    pugi::xml_node tp = tile.append_child("properties");
    xml_property(tp, prop_word, "int", std::to_string(set.words[id]));
    if (const std::string* label = colours.label(set.words[id])) xml_property(tp, prop_label, nullptr, *label);
  }
}

bool xml_layers(pugi::xml_node m, const map_level& level, const word_tileset& set, const std::string& path,
                const export_options& opt, std::string* err) {
  for (int p = 0; p < num_planes; ++p) {
    pugi::xml_node layer = m.append_child("layer");
    layer.append_attribute("id") = p + 1;
    layer.append_attribute("name") = layer_names[p];
    layer.append_attribute("width") = map_side;
    layer.append_attribute("height") = map_side;
    pugi::xml_node data = layer.append_child("data");
    std::string text;
    if (!encode_cells(plane_gids(level, set, p), opt.encoding, &text, err)) {
      *err = path + ": " + *err;
      return false;
    }
    if (opt.encoding == layer_encoding::csv) {
      data.append_attribute("encoding") = "csv";
    } else {
      data.append_attribute("encoding") = "base64";
      if (*compression_name(opt.encoding)) data.append_attribute("compression") = compression_name(opt.encoding);
      text = "\n   " + text + "\n  ";
    }
    data.append_child(pugi::node_pcdata).set_value(text.c_str());
  }
  return true;
}

bool write_xml(const map_level& level, const palette& colours, const word_tileset& set, const std::string& path,
               const std::string& picture, const export_options& opt, std::string* map_text, std::string* err) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node m = doc.append_child("map");
  xml_map(m, level, colours);
  xml_tileset(m.append_child("tileset"), colours, set, picture);
  if (!xml_layers(m, level, set, path, opt, err)) return false;

  std::ostringstream out;
  doc.save(out, " ", pugi::format_indent, pugi::encoding_utf8);
  *map_text = out.str();
  return true;
}

}  // namespace

bool map_format_of(const std::string& path, map_format* out, std::string* err) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".tmj" || ext == ".json") {
    *out = map_format::json;
    return true;
  }
  if (ext == ".tmx" || ext == ".xml") {
    *out = map_format::xml;
    return true;
  }
  *err = path + ": not a Tiled map name (use .tmj or .tmx)";
  return false;
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of s, or 0.
std::size_t utf8_length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto tail = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!tail(1) || !tail(2)) return 0;
    if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F)) return 0;  // overlong, surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!tail(1) || !tail(2) || !tail(3)) return 0;
    if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F)) return 0;  // overlong, past U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

std::string tileset_image_path(const std::string& map_path) {
  // The map names its picture in UTF-8 (JSON and XML hold nothing else), so
  // the picture gets a name that is valid UTF-8 on disk too: each byte that
  // is not part of a well-formed sequence becomes "_XX", its hex value.
  std::filesystem::path p(map_path);
  const std::string stem = p.stem().string();
  std::string name;
  for (std::size_t i = 0; i < stem.size();) {
    const std::size_t n = utf8_length(std::string_view(stem).substr(i));
    if (n > 0) {
      name.append(stem, i, n);
      i += n;
      continue;
    }
    char hex[4];
    std::snprintf(hex, sizeof hex, "_%02X", static_cast<unsigned char>(stem[i]));
    name += hex;
    ++i;
  }
  p.replace_filename(name + "-tiles.png");
  return p.string();
}

std::string name_text(const std::array<std::uint8_t, name_size>& raw) {
  std::string bytes;
  for (std::uint8_t b : raw) {
    if (b == 0) break;
    bytes += static_cast<char>(b);
  }
  return latin1_to_utf8(bytes);
}

std::string xml_name_text(const std::array<std::uint8_t, name_size>& raw) {
  std::string s;
  for (char c : name_text(raw)) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
      s += "\xEF\xBF\xBD";
    else
      s += c;
  }
  return s;
}

bool tiled_map_text(const map_level& level, const palette& colours, const word_tileset& set,
                    const std::string& path, const std::string& picture, const export_options& opt,
                    std::string* text, std::string* err) {
  map_format format;
  if (!map_format_of(path, &format, err)) return false;
  for (const auto& plane : level.planes)
    if (plane.size() != plane_words) {
      *err = path + ": a plane does not hold 128 × 128 words";
      return false;
    }
  return format == map_format::json ? write_json(level, colours, set, path, picture, opt, text, err)
                                    : write_xml(level, colours, set, path, picture, opt, text, err);
}

bool write_tiled_map(const map_level& level, const palette& colours, const std::string& path,
                     const export_options& opt, std::string* err) {
  map_format format;
  if (!map_format_of(path, &format, err)) return false;
  for (const auto& plane : level.planes)
    if (plane.size() != plane_words) {
      *err = path + ": a plane does not hold 128 × 128 words";
      return false;
    }
  const word_tileset set = make_word_tileset({&level});
  const std::string picture_path = tileset_image_path(path);
  std::string png, text;
  if (!encode_png(draw_tileset(set, colours), picture_path, &png, err)) return false;
  if (!tiled_map_text(level, colours, set, path, file_name_of(picture_path), opt, &text, err)) return false;
  // Both files are complete before either takes its name; then they do as
  // a pair, the picture first, as the map names it.
  std::unique_ptr<new_file> picture = write_beside(picture_path, png.data(), png.size(), err);
  if (!picture) return false;
  std::unique_ptr<new_file> map = write_beside(path, text.data(), text.size(), err);
  return map && put_pair_in_place(*picture, picture_path, *map, path, err);
}

}  // namespace mvlmap
