#include "diff.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

#include "mavpack/level_name.hpp"
#include "draw.hpp"
#include "file_write.hpp"
#include "library_reporter.hpp"
#include "png_image.hpp"
#include "progress.hpp"
#include "selection.hpp"

using namespace mavpack;

namespace {

using json = nlohmann::ordered_json;

const char* const side_name[2] = {"A", "B"};

std::string name_hex(const MVLMAP& m) { return hex_bytes(m.Name, sizeof m.Name); }

// The record fields, in the order of the output. Stored form alone is no
// difference: the check value, the value `used` holds beyond "used", the
// bytes after the name's end, and a tag that a conversion records as
// 0xBEEF show only when asked for.
std::vector<field_change> record_changes(const MVLMAP& a, const MVLMAP& b, bool stored) {
  std::vector<field_change> out;
  const bool names_differ = level_name(a) != level_name(b);
  if (names_differ) out.push_back({"name", level_name_utf8(a), level_name_utf8(b)});
  if (names_differ || (stored && std::memcmp(a.Name, b.Name, sizeof a.Name) != 0))
    out.push_back({"name_hex", name_hex(a), name_hex(b)});
  if (stored && a.used != b.used) out.push_back({"used", a.used, b.used});
  if (stored && a.CRC != b.CRC) out.push_back({"crc", a.CRC, b.CRC});
  if (recorded_rlewtag(a.RLEWtag) != recorded_rlewtag(b.RLEWtag) || (stored && a.RLEWtag != b.RLEWtag))
    out.push_back({"rlew_tag", a.RLEWtag, b.RLEWtag});
  if (a.MapSpecials != b.MapSpecials) out.push_back({"specials", a.MapSpecials, b.MapSpecials});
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

// Where and how plane p is stored on each side; buffers hold a plane's room.
void compare_stored(level_file& a, level_file& b, int slot, int p, std::uint8_t* buf_a, std::uint8_t* buf_b,
                    plane_diff* out) {
  const MVLMAP& ma = a.level(slot);
  const MVLMAP& mb = b.level(slot);
  if (ma.planestart[p] != mb.planestart[p]) out->stored.push_back({"start", ma.planestart[p], mb.planestart[p]});
  if (ma.planelength[p] != mb.planelength[p]) {
    out->stored.push_back({"length", ma.planelength[p], mb.planelength[p]});
    return;
  }
  std::uint32_t len_a = 0, len_b = 0;
  if (a.read_stored(slot, p, buf_a, &len_a) && b.read_stored(slot, p, buf_b, &len_b) &&
      std::memcmp(buf_a, buf_b, len_a) != 0)
    out->stored.push_back({"bytes_differ", true, true});
}

// B's level with the changed cells marked.
constexpr int picture_scale = 4;

image diff_picture(const level_planes& b, const slot_diff& d) {
  image img(map_side * picture_scale, map_side * picture_scale);
  draw_level(b, plane_set{}, palette{}, picture_scale, img.view());
  std::vector<bool> changed(plane_words, false);
  for (const plane_diff& pd : d.planes)
    for (const cell_change& c : pd.changes) changed[static_cast<std::size_t>(c.y) * map_side + c.x] = true;
  mark_changed_cells(changed, picture_scale, img.view());
  return img;
}

std::string picture_path(const std::string& dir, const std::string& file, int slot) {
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, "-%02d.png", slot);
  return dir + "/" + file_stem(file) + suffix;
}

// A slot both files use: its record and planes compared, and the picture of
// the changed cells drawn; into r when they differ.
void compare_used_slot(const diff_request& request, level_file& a, level_file& b, slot_diff d, std::uint8_t* buf_a,
                       std::uint8_t* buf_b, diff_result* r) {
  const int slot = d.slot;
  std::string err;
  d.record = record_changes(a.level(slot), b.level(slot), request.stored);
  const level_planes lp[2] = {read_level_planes(a, slot), read_level_planes(b, slot)};
  bool differs = !d.record.empty();
  for (int p = 0; p < num_planes; ++p) {
    plane_diff& pd = d.planes[p];
    for (int side = 0; side < 2; ++side) {
      if (lp[side].planes[p].ok) continue;
      pd.problem[side] = plane_fault_words(lp[side].planes[p], (side == 0 ? a : b).level(slot));
      r->problems.push_back((side == 0 ? a : b).path() + ": level " + std::to_string(slot) + ", plane " +
                            plane_letter(p) + ": " + pd.problem[side] + "; not compared");
    }
    if (lp[0].planes[p].ok && lp[1].planes[p].ok)
      compare_cells(lp[0].planes[p], lp[1].planes[p], request.max_changes, &pd);
    if (request.stored) compare_stored(a, b, slot, p, buf_a, buf_b, &pd);
    r->cells += pd.cells;
    differs = differs || pd.differs();
  }
  if (!differs) return;
  if (!request.picture_dir.empty()) {
    // Every changed cell is marked, however many the output lists.
    slot_diff all = d;
    for (int p = 0; p < num_planes; ++p) {
      all.planes[p] = {};
      if (lp[0].planes[p].ok && lp[1].planes[p].ok)
        compare_cells(lp[0].planes[p], lp[1].planes[p], plane_words, &all.planes[p]);
    }
    if (!write_png(diff_picture(lp[1], all), picture_path(request.picture_dir, b.path(), slot), &err))
      r->problems.push_back(err);
  }
  r->slots.push_back(std::move(d));
}

}  // namespace

diff_result diff_level_files(const diff_request& request, progress* shown) {
  diff_result r;
  std::optional<level_file> files[2];
  std::string err;
  if (!open_for_reading(request.a, &files[0], &err) || !header_complete(*files[0], &err) ||
      !open_for_reading(request.b, &files[1], &err) || !header_complete(*files[1], &err) ||
      (!request.picture_dir.empty() && !output_directory(request.picture_dir, "pictures", &err))) {
    r.problems.push_back(err);
    r.status = diff_status::trouble;
    return r;
  }
  r.compared = true;
  level_file& a = *files[0];
  level_file& b = *files[1];
  std::vector<int> slots = request.slots;
  if (slots.empty())
    for (int k = 0; k < max_levels; ++k) slots.push_back(k);
  // A plane's room each side, for the stored bytes.
  std::unique_ptr<std::uint8_t[]> buf_a, buf_b;
  if (request.stored) {
    buf_a = std::make_unique<std::uint8_t[]>(raw_plane_size);
    buf_b = std::make_unique<std::uint8_t[]>(raw_plane_size);
  }

  for (int slot : slots) {
    slot_diff d;
    d.slot = slot;
    const bool in_a = level_used(a.level(slot));
    const bool in_b = level_used(b.level(slot));
    if (in_a != in_b) {
      d.presence = in_a ? slot_presence::only_in_a : slot_presence::only_in_b;
      r.slots.push_back(std::move(d));
    } else if (in_a) {
      compare_used_slot(request, a, b, std::move(d), buf_a.get(), buf_b.get(), &r);
    }
    if (shown != nullptr) shown->advance();
  }
  r.status = !r.problems.empty() ? diff_status::trouble
             : r.slots.empty()   ? diff_status::same
                                 : diff_status::different;
  return r;
}

json slot_json(const slot_diff& d) {
  json out = {{"slot", d.slot}};
  if (d.presence != slot_presence::both) {
    out["only_in"] = d.presence == slot_presence::only_in_a ? "A" : "B";
    return out;
  }
  if (!d.record.empty()) {
    json record = json::object();
    for (const field_change& f : d.record) record[f.field] = json::array({f.a, f.b});
    out["record"] = std::move(record);
  }
  json planes = json::object();
  for (int p = 0; p < num_planes; ++p) {
    const plane_diff& pd = d.planes[p];
    if (!pd.differs()) continue;
    json plane = json::object();
    if (pd.cells != 0) {
      json changes = json::array();
      for (const cell_change& c : pd.changes) changes.push_back({c.x, c.y, c.old_word, c.new_word});
      plane["cells"] = pd.cells;
      plane["changes"] = std::move(changes);
    }
    if (!pd.problem[0].empty() || !pd.problem[1].empty()) {
      json problem = json::object();
      for (int side = 0; side < 2; ++side)
        if (!pd.problem[side].empty()) problem[side_name[side]] = pd.problem[side];
      plane["problem"] = std::move(problem);
    }
    for (const field_change& f : pd.stored)
      plane[f.field] = f.a.is_boolean() ? f.a : json::array({f.a, f.b});
    planes[std::string(1, plane_letter(p))] = std::move(plane);
  }
  if (!planes.empty()) out["planes"] = std::move(planes);
  return out;
}

json totals_json(const diff_result& r) {
  return {{"total", {{"slots", r.slots.size()}, {"cells", r.cells}}}};
}
