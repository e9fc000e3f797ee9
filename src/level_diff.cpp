// Two level files compared slot by slot.
#include "mavpack/level_diff.hpp"

#include <cstring>
#include <memory>

#include "mavpack/level_name.hpp"

namespace mavpack {

namespace {

record_change text_change(record_field f, std::string a, std::string b) {
  record_change c;
  c.field = f;
  c.text[0] = std::move(a);
  c.text[1] = std::move(b);
  return c;
}

record_change value_change(record_field f, std::uint32_t a, std::uint32_t b) {
  record_change c;
  c.field = f;
  c.value[0] = a;
  c.value[1] = b;
  return c;
}

std::string name_hex(const MVLMAP& m) { return hex_bytes(m.Name, sizeof m.Name); }

// Stored form alone is no difference: the check value, the value `used`
// holds beyond "used", the bytes after the name's end, and a tag that a
// conversion records as 0xBEEF show only when asked for.
std::vector<record_change> record_changes(const MVLMAP& a, const MVLMAP& b, bool stored) {
  std::vector<record_change> out;
  const bool names_differ = level_name(a) != level_name(b);
  if (names_differ) out.push_back(text_change(record_field::name, level_name_utf8(a), level_name_utf8(b)));
  if (names_differ || (stored && std::memcmp(a.Name, b.Name, sizeof a.Name) != 0))
    out.push_back(text_change(record_field::name_hex, name_hex(a), name_hex(b)));
  if (stored && a.used != b.used) out.push_back(value_change(record_field::used, a.used, b.used));
  if (stored && a.CRC != b.CRC) out.push_back(value_change(record_field::crc, a.CRC, b.CRC));
  if (recorded_rlewtag(a.RLEWtag) != recorded_rlewtag(b.RLEWtag) || (stored && a.RLEWtag != b.RLEWtag))
    out.push_back(value_change(record_field::rlew_tag, a.RLEWtag, b.RLEWtag));
  if (a.MapSpecials != b.MapSpecials)
    out.push_back(value_change(record_field::specials, a.MapSpecials, b.MapSpecials));
  return out;
}

void compare_cells(const plane_data& a, const plane_data& b, std::size_t max_changes, plane_diff* out) {
  for (int y = 0; y < map_side; ++y) {
    for (int x = 0; x < map_side; ++x) {
      const std::uint16_t old_word = a.at(x, y);
      const std::uint16_t new_word = b.at(x, y);
      if (old_word == new_word) continue;
      if (out->changes.size() < max_changes) out->changes.push_back({x, y, old_word, new_word});
      ++out->cells;
    }
  }
}

// Where and how plane p is stored on each side.
void compare_stored(level_file& a, level_file& b, int slot, int p, plane_diff* out) {
  const MVLMAP& ma = a.level(slot);
  const MVLMAP& mb = b.level(slot);
  if (ma.planestart[p] != mb.planestart[p])
    out->stored.push_back({stored_field::start, {ma.planestart[p], mb.planestart[p]}});
  if (ma.planelength[p] != mb.planelength[p]) {
    out->stored.push_back({stored_field::length, {ma.planelength[p], mb.planelength[p]}});
    return;
  }
  // A plane's room each side.
  const std::unique_ptr<std::uint8_t[]> buf_a(new std::uint8_t[raw_plane_size]);
  const std::unique_ptr<std::uint8_t[]> buf_b(new std::uint8_t[raw_plane_size]);
  std::uint32_t len_a = 0, len_b = 0;
  if (a.read_stored(slot, p, buf_a.get(), &len_a) && b.read_stored(slot, p, buf_b.get(), &len_b) &&
      std::memcmp(buf_a.get(), buf_b.get(), len_a) != 0)
    out->stored.push_back({stored_field::bytes_differ, {0, 0}});
}

}  // namespace

const char* record_field_id(record_field f) {
  switch (f) {
    case record_field::name: return "name";
    case record_field::name_hex: return "name_hex";
    case record_field::used: return "used";
    case record_field::crc: return "crc";
    case record_field::rlew_tag: return "rlew_tag";
    case record_field::specials: return "specials";
  }
  return "";
}

const char* stored_field_id(stored_field f) {
  switch (f) {
    case stored_field::start: return "start";
    case stored_field::length: return "length";
    case stored_field::bytes_differ: return "bytes_differ";
  }
  return "";
}

bool slot_diff::differs() const {
  if (presence != slot_presence::both) return presence != slot_presence::neither;
  if (!record.empty()) return true;
  for (const plane_diff& pd : planes)
    if (pd.differs()) return true;
  return false;
}

std::uint64_t slot_diff::cells() const {
  std::uint64_t n = 0;
  for (const plane_diff& pd : planes) n += pd.cells;
  return n;
}

slot_diff diff_slot(level_file& a, level_file& b, int slot, const level_diff_options& options) {
  slot_diff d;
  d.slot = slot;
  if (slot < 0 || slot >= max_levels) {
    d.presence = slot_presence::neither;
    return d;
  }
  const bool in_a = level_used(a.level(slot));
  const bool in_b = level_used(b.level(slot));
  if (in_a != in_b) d.presence = in_a ? slot_presence::only_in_a : slot_presence::only_in_b;
  if (!in_a && !in_b) d.presence = slot_presence::neither;
  if (d.presence != slot_presence::both) return d;
  d.record = record_changes(a.level(slot), b.level(slot), options.stored);
  const level_planes lp[2] = {read_level_planes(a, slot), read_level_planes(b, slot)};
  for (int p = 0; p < num_planes; ++p) {
    plane_diff& pd = d.planes[p];
    for (int side = 0; side < 2; ++side) {
      const plane_data& plane = lp[side].planes[p];
      if (!plane.ok) pd.problem[side] = {plane.fault, plane.check, stream_tag((side == 0 ? a : b).level(slot))};
    }
    if (lp[0].planes[p].ok && lp[1].planes[p].ok)
      compare_cells(lp[0].planes[p], lp[1].planes[p], options.max_changes, &pd);
    if (options.stored) compare_stored(a, b, slot, p, &pd);
  }
  return d;
}

std::vector<slot_diff> diff_levels(level_file& a, level_file& b, const std::vector<int>& slots,
                                   const level_diff_options& options) {
  std::vector<slot_diff> out;
  auto one = [&](int slot) {
    slot_diff d = diff_slot(a, b, slot, options);
    if (d.differs()) out.push_back(std::move(d));
  };
  if (slots.empty())
    for (int k = 0; k < max_levels; ++k) one(k);
  for (int slot : slots) one(slot);
  return out;
}

std::vector<bool> changed_cells(const slot_diff& d) {
  std::vector<bool> changed(plane_words, false);
  for (const plane_diff& pd : d.planes)
    for (const cell_change& c : pd.changes) changed[static_cast<std::size_t>(c.y) * map_side + c.x] = true;
  return changed;
}

}  // namespace mavpack
