#include "tiled/import_maps.hpp"

#include "tiled/tiled_map.hpp"
#include "tiled/tiled_names.hpp"

using namespace mavpack;

namespace mvlmap {

bool read_map_to_import(const std::string& map, const import_choice& choice, map_to_import* out,
                        std::vector<std::string>* notes, std::string* err) {
  // The whole map is judged before the level file is opened.
  imported_map read;
  if (!read_tiled_map(map, &read, err)) return false;
  level_import& req = out->req;
  out->map = map;
  if (choice.slot) {
    req.slot = *choice.slot;
    if (read.properties.slot && *read.properties.slot != req.slot)
      notes->push_back(map + ": " + prop_slot + " is " + std::to_string(*read.properties.slot) +
                       "; imported into level " + std::to_string(req.slot) + " as -l says");
  } else if (read.properties.slot) {
    req.slot = *read.properties.slot;
  } else {
    *err = map + ": no " + prop_slot + " property to name its level; give -l with this map alone";
    return false;
  }
  for (int p = 0; p < num_planes; ++p) {
    if (read.planes[p].size() != plane_words) {
      *err = map + ": layer " + plane_letter(p) + " does not hold 128 × 128 cells";
      return false;
    }
    req.words[p] = read.planes[p];
  }
  req.map_tag = read.properties.RLEWtag;
  req.map_specials = read.properties.MapSpecials;
  req.map_crc = read.properties.CRC;
  req.map_names_level = read.properties.name || read.properties.name_bytes;
  std::array<std::uint8_t, name_size> map_name{};
  if (resolve_name(read.properties, &map_name, &out->name_err)) req.map_name = map_name;
  req.name = choice.name;
  req.tag = choice.tag;
  req.storage = choice.storage;
  return true;
}

std::string maps_conflict(const std::vector<map_to_import>& maps) {
  for (std::size_t i = 0; i < maps.size(); ++i)
    for (std::size_t j = i + 1; j < maps.size(); ++j)
      if (maps[i].req.slot == maps[j].req.slot)
        return maps[i].map + " and " + maps[j].map + ": both are level " + std::to_string(maps[i].req.slot);
  return {};
}

imports_plan plan_imports(const mvl_header& in, const std::vector<map_to_import>& maps) {
  imports_plan out;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    import_plan plan = plan_import(in, maps[i].req);
    if (plan.refusal != import_refusal::none) {
      out.refused = i;
      out.refusal = std::move(plan);
      out.edit.changes.clear();
      return out;
    }
    out.edit.changes.push_back(std::move(plan.change));
  }
  return out;
}

}  // namespace mvlmap
