// The one bridge the edit targets need from the model to the library: a
// model's record as the library's level record, to ask an edit for it.
#pragma once

#include <cstring>

#include "level_model.hpp"
#include "mavpack/mvlfiles.hpp"

namespace fuzz {

inline mavpack::MVLMAP to_library(const model::record& r) {
  mavpack::MVLMAP m{};
  m.used = r.used;
  m.CRC = r.crc;
  m.RLEWtag = r.tag;
  m.MapSpecials = r.specials;
  std::memcpy(m.Name, r.name.data(), sizeof m.Name);
  return m;
}

}  // namespace fuzz
