// Two level files compared slot by slot.
#include "mavpack/level_diff.hpp"

#include <cstring>
#include <memory>

#include "mavpack/level_name.hpp"
#include "rle/internal.hpp"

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

// One side's plane as stored, read once: for the comparison of the stored
// form and, when the sides differ, for the expansion.
struct stored_plane {
  plane_problem problem;
  std::uint32_t length = 0;
  std::uint8_t* bytes = nullptr;  // a plane's room
  std::uint8_t* raw = nullptr;    // a plane's room for the expansion
  bool read() const { return !problem.any(); }
};

// As read_level_planes judges a plane before it expands it.
void read_side(level_file& f, int slot, int p, stored_plane* s) {
  s->problem.tag = stream_tag(f.level(slot));
  const unsigned failed = f.failed_checks(slot, p);
  if (failed != 0) {
    for (const plane_check_entry& c : plane_checks)
      if (failed & check_bit(c.check)) {
        s->problem.fault = plane_fault::failed_check;
        s->problem.check = c.check;
        break;
      }
    return;
  }
  if (!f.read_stored(slot, p, s->bytes, &s->length)) s->problem.fault = plane_fault::unreadable;
}

// The plane's words as bytes (the stored ones when it is stored raw), or
// null with bad_stream noted when the stream does not expand to a plane.
const std::uint8_t* expand_side(stored_plane* s) {
  if (stored_raw(s->length)) return s->bytes;
  if (RLEW_ExpandOnePass(s->bytes, s->raw, static_cast<std::uint16_t>(s->length),
                         static_cast<std::uint16_t>(raw_plane_size), s->problem.tag))
    return s->raw;
  s->problem.fault = plane_fault::bad_stream;
  return nullptr;
}

// Whether the plane expands, for stored bytes the other side shares.
bool expands(stored_plane* s) {
  if (stored_raw(s->length) || RLEW_ExpandsTo(s->bytes, static_cast<std::uint16_t>(s->length),
                                              static_cast<std::uint16_t>(raw_plane_size), s->problem.tag))
    return true;
  s->problem.fault = plane_fault::bad_stream;
  return false;
}

std::uint16_t word_at(const std::uint8_t* plane, std::size_t k) {
  return static_cast<std::uint16_t>(plane[2 * k] | (plane[2 * k + 1] << 8));
}

// The count in a loop the compiler vectorises; the word loop only as far
// as the cells listed need.
void compare_cells(const std::uint8_t* a, const std::uint8_t* b, std::size_t max_changes, plane_diff* out) {
  if (std::memcmp(a, b, raw_plane_size) == 0) return;
  std::uint32_t cells = 0;
  for (std::size_t i = 0; i < raw_plane_size; i += 2) cells += (a[i] != b[i]) | (a[i + 1] != b[i + 1]);
  out->cells = cells;
  for (std::size_t k = 0; k < plane_words && out->changes.size() < max_changes && out->changes.size() < cells;
       ++k) {
    const std::uint16_t old_word = word_at(a, k);
    const std::uint16_t new_word = word_at(b, k);
    if (old_word != new_word)
      out->changes.push_back({static_cast<int>(k % map_side), static_cast<int>(k / map_side), old_word, new_word});
  }
}

bool same_stored_bytes(const stored_plane& a, const stored_plane& b) {
  return a.read() && b.read() && a.length == b.length && std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

// Where and how plane p is stored on each side.
void compare_stored(const MVLMAP& ma, const MVLMAP& mb, int p, const stored_plane (&s)[2], plane_diff* out) {
  if (ma.planestart[p] != mb.planestart[p])
    out->stored.push_back({stored_field::start, {ma.planestart[p], mb.planestart[p]}});
  if (ma.planelength[p] != mb.planelength[p]) {
    out->stored.push_back({stored_field::length, {ma.planelength[p], mb.planelength[p]}});
    return;
  }
  if (s[0].read() && s[1].read() && !same_stored_bytes(s[0], s[1]))
    out->stored.push_back({stored_field::bytes_differ, {0, 0}});
}

// Plane p of both sides: the same stored bytes that expand alike are the
// same words, so only one side's stream is walked, to see that it expands.
void compare_plane(stored_plane (&s)[2], std::size_t max_changes, plane_diff* pd) {
  if (same_stored_bytes(s[0], s[1]) && (stored_raw(s[0].length) || s[0].problem.tag == s[1].problem.tag)) {
    if (!expands(&s[0])) s[1].problem.fault = plane_fault::bad_stream;
  } else {
    const std::uint8_t* words[2] = {nullptr, nullptr};
    for (int side = 0; side < 2; ++side)
      if (s[side].read()) words[side] = expand_side(&s[side]);
    if (words[0] != nullptr && words[1] != nullptr) compare_cells(words[0], words[1], max_changes, pd);
  }
  for (int side = 0; side < 2; ++side)
    if (s[side].problem.any()) pd->problem[side] = s[side].problem;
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
  // Each side's stored plane and its expansion, a plane's room each.
  const std::unique_ptr<std::uint8_t[]> room(new std::uint8_t[4 * raw_plane_size]);
  for (int p = 0; p < num_planes; ++p) {
    stored_plane s[2];
    for (int side = 0; side < 2; ++side) {
      s[side].bytes = room.get() + (2 * side) * raw_plane_size;
      s[side].raw = s[side].bytes + raw_plane_size;
      read_side(side == 0 ? a : b, slot, p, &s[side]);
    }
    if (options.stored) compare_stored(a.level(slot), b.level(slot), p, s, &d.planes[p]);
    compare_plane(s, options.max_changes, &d.planes[p]);
  }
  return d;
}

slot_diff diff_read_levels(const MVLMAP& a, const level_planes& pa, const MVLMAP& b, const level_planes& pb,
                           const level_diff_options& options) {
  slot_diff d;
  d.slot = pa.level;
  d.record = record_changes(a, b, false);
  const MVLMAP* records[2] = {&a, &b};
  const level_planes* sides[2] = {&pa, &pb};
  for (int p = 0; p < num_planes; ++p) {
    plane_diff& pd = d.planes[p];
    for (int side = 0; side < 2; ++side) {
      const plane_data& data = sides[side]->planes[p];
      if (data.ok) continue;
      pd.problem[side].fault = data.fault;
      pd.problem[side].check = data.check;
      pd.problem[side].tag = stream_tag(*records[side]);
    }
    if (pd.problem[0].any() || pd.problem[1].any()) continue;
    const std::vector<std::uint8_t> bytes_a = plane_bytes(pa.planes[p].words);
    const std::vector<std::uint8_t> bytes_b = plane_bytes(pb.planes[p].words);
    compare_cells(bytes_a.data(), bytes_b.data(), options.max_changes, &pd);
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
