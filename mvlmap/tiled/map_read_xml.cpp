// The XML reader of Tiled maps (.tmx) and tilesets (.tsx).
#include <pugixml.hpp>

#include "tiled/layer_data.hpp"
#include "tiled/tiled_names.hpp"
#include "tiled/tiled_read_parts.hpp"

using namespace mavpack;

namespace mvlmap {

namespace tiled_read {

namespace {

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
  // pugixml writes string ends and decoded entities into the buffer, so text no longer holds the
  // original XML after this call.
  const pugi::xml_parse_result r = doc->load_buffer_inplace(text.data(), text.size());
  if (r) return true;
  *err = std::string("not valid XML (") + xml_problem(r.status) + " at byte " + std::to_string(r.offset) + ")";
  return false;
}

std::optional<std::string> xml_size(const pugi::xml_node& node, const char* name) {
  const pugi::xml_attribute a = node.attribute(name);
  if (!a) return std::nullopt;
  return a.as_string();
}

// An attribute that holds a whole number from 0 to 2^32 - 1 and nothing else.
bool xml_u32(const pugi::xml_attribute& a, std::uint32_t* out) {
  std::int64_t v;
  // The value is held in 64 signed bits and tested before the cast, so -1 and 4294967296 are
  // refused instead of wrapping to 4294967295 and 0.
  if (!parse_int(a.as_string(), &v) || v < 0 || v > std::int64_t{UINT32_MAX}) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

// Puts the attribute's text in quotes and passes it to the function of the same name in
// tiled_read. The call names that namespace because this overload hides the outer one from an
// unqualified call.
std::string not_a_u32(const char* what, const pugi::xml_attribute& a) {
  std::string quoted = "\"";
  quoted += a.as_string();
  quoted += '"';
  return tiled_read::not_a_u32(what, quoted);
}

// Reads a tileset element, whether it stands in a map or is the root of its own file. firstgid
// belongs to the map, so it is left for read_xml_map to set. On failure out may be partly filled.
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
    // A missing properties element gives a null node, whose children are an empty range, so a tile
    // without properties is passed over, as are properties of other names.
    for (pugi::xml_node p : tile.child("properties").children("property")) {
      if (std::string(p.attribute("name").as_string()) != prop_word) continue;
      const std::string value = p.attribute("value").as_string();
      std::int64_t v = 0;
      // The type has to say int as well; an absent type reads as an empty string and fails the
      // test, leaving v at 0. That is why take_word gets the flag and the original text besides v.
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
  // An absent attribute reads as empty, and so does one on an absent data element; such a layer
  // comes through here with no cells and is refused by the count after the loop.
  if (encoding.empty()) {
    // The oldest form: one element per cell.
    gids.clear();
    for (pugi::xml_node tile : data.children("tile")) {
      std::uint32_t gid = 0;  // Tiled writes an empty cell as <tile/>
      // Tested before the push, so gids never grows past 16,384 cells and a longer layer is
      // refused at the first cell too many.
      if (gids.size() == plane_words) {
        *err = "layer " + name + " holds more than 128 × 128 cells";
        return false;
      }
      // A missing gid leaves 0, while one that is present has to be a valid number. The cell is
      // not pushed yet, so gids.size() is its index for the message.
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

}  // namespace

bool xml_tileset_file(std::string& text, tileset_words* out, std::string* err) {
  pugi::xml_document doc;
  return parse_xml(text, &doc, err) && xml_tileset_body(doc.child("tileset"), out, err);
}

bool read_xml_map(const std::string& path, map_content& m, std::string* err) {
  // Declared before doc so that it is destroyed after it, as the nodes point into this buffer.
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
  // Children are taken in file order, so m.tilesets keeps the order of the tilesets. Elements not
  // named here, such as properties, are passed over.
  for (pugi::xml_node child : map.children()) {
    const std::string kind = child.name();
    if (kind == "tileset") {
      tileset_words t;
      if (!xml_u32(child.attribute("firstgid"), &t.firstgid)) {
        *err = "a tileset's " + not_a_u32("firstgid", child.attribute("firstgid"));
        return false;
      }
      // A source attribute means the tileset is in a file of its own; otherwise the child itself
      // holds it. Both ways fill the same t, whose firstgid is already set.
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

}  // namespace tiled_read

}  // namespace mvlmap
