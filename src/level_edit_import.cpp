// The rules by which a map's planes become a slot's change: the record an
// import gives a slot, and how its new planes are stored.
#include <cstring>

#include "mavpack/level_edit.hpp"

namespace mavpack {

import_plan plan_import(const mvl_header& in, const level_import& req) {
  import_plan plan;
  plan.change.slot = req.slot;
  for (int p = 0; p < num_planes; ++p)
    if (req.words[p].size() != plane_words) {
      plan.refusal = import_refusal::plane_size;
      plan.plane = p;
      return plan;
    }
  const MVLMAP& old = in.levels[req.slot];
  put_planes r;
  r.record = old;
  if (!level_used(old)) {
    // A new level takes its record from the map, or from the caller.
    r.record.used = 1;
    if (!req.tag && !req.map_tag) {
      plan.refusal = import_refusal::empty_slot_without_tag;
      return plan;
    }
    r.record.RLEWtag = req.tag ? *req.tag : *req.map_tag;
    r.record.MapSpecials = req.map_specials.value_or(0);
    r.record.CRC = req.map_crc.value_or(0);
    if (!req.name && !req.map_name) {
      plan.refusal = import_refusal::empty_slot_without_name;
      return plan;
    }
    if (!req.name) std::memcpy(r.record.Name, req.map_name->data(), name_size);
  } else {
    if (req.tag) r.record.RLEWtag = *req.tag;
    if (!req.name && req.map_names_level) {
      if (!req.map_name) {
        plan.refusal = import_refusal::map_name_unusable;
        return plan;
      }
      std::memcpy(r.record.Name, req.map_name->data(), name_size);
    }
  }
  if (req.name) std::memcpy(r.record.Name, req.name->data(), name_size);
  plan.change.change = new_planes(r.record, req.words, storage_for(req.storage, &old));
  return plan;
}

std::array<plane_storage, num_planes> storage_for(import_storage storage, const MVLMAP* kept) {
  std::array<plane_storage, num_planes> out{};
  for (int p = 0; p < num_planes; ++p) {
    // A plane keeps its kind of storage unless told; a new level is compressed.
    const bool compress = storage == import_storage::compressed ||
                          (storage == import_storage::as_stored &&
                           (kept == nullptr || !level_used(*kept) || !plane_stored_raw(*kept, p)));
    out[p] = compress ? plane_storage::compressed : plane_storage::raw;
  }
  return out;
}

put_planes new_planes(const MVLMAP& record, const std::array<std::vector<std::uint16_t>, num_planes>& words,
                      const std::array<plane_storage, num_planes>& storage) {
  put_planes r;
  r.record = record;
  for (int p = 0; p < num_planes; ++p) {
    r.storage[p] = storage[p];
    r.raw[p] = plane_bytes(words[p]);
  }
  return r;
}

}  // namespace mavpack
