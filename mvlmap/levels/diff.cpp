/*
 * Compares two level files slot by slot and turns the result into JSON. The files, and the picture
 * directory when one is asked for, are checked before the first slot is compared. Slots that
 * differ are gathered in a diff_result along with the cell count and the problems, and the status
 * is worked out from those lists at the end. The JSON functions read finished results and open
 * nothing.
 */
#include "levels/diff.hpp"

#include <cstdio>
#include <optional>

#include "pictures/draw.hpp"
#include "pictures/png_image.hpp"
#include "support/file_write.hpp"
#include "support/library_reporter.hpp"
#include "support/progress.hpp"
#include "support/selection.hpp"

using namespace mavpack;
using namespace fact_words;

namespace mvlmap {

namespace {

using json = nlohmann::ordered_json;

const char* const side_name[2] = {"A", "B"};

// B's level with the changed cells marked.
image diff_picture(const level_planes& b, const slot_diff& d, int scale) {
  const auto side = static_cast<std::uint32_t>(map_side * scale);
  image img(side, side);
  draw_level(b, plane_set{}, palette{}, scale, img.view());
  mark_changed_cells(changed_cells(d), scale, img.view());
  return img;
}

std::string picture_path(const std::string& dir, const std::string& file, int slot) {
  // The buffer holds exactly "-03.png" and its null, so a slot must have at most two digits.
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, "-%02d.png", slot);
  return dir + "/" + file_stem(file) + suffix;
}

// A slot both files use, compared; its problems noted, the picture of the
// changed cells drawn, and into r when it differs.
void compare_used_slot(const diff_request& request, level_file& a, level_file& b, int slot, diff_result* r) {
  const bool picture = !request.picture_dir.empty();
  // Every changed cell is marked, however many the output lists.
  level_diff_options options{request.stored, picture ? plane_words : request.max_changes};
  slot_diff d = diff_slot(a, b, slot, options);
  // Problems are noted before the test for differences, so an unreadable plane is told even if the
  // slot is then left out of the result.
  for (int p = 0; p < num_planes; ++p)
    for (int side = 0; side < 2; ++side)
      if (d.planes[p].problem[side].any())
        r->problems.push_back((side == 0 ? a : b).path() + ": level " + std::to_string(slot) + ", plane " +
                              plane_letter(p) + ": " + plane_fault_words(d.planes[p].problem[side]) +
                              "; not compared");
  r->cells += d.cells();
  if (!d.differs()) return;
  if (picture) {
    std::string err;
    if (!write_png(diff_picture(read_level_planes(b, slot), d, request.scale),
                   picture_path(request.picture_dir, b.path(), slot), &err))
      r->problems.push_back(err);
    // The lists are cut back only after the picture is drawn: with max_changes 10 and 50 changed
    // cells in a plane, 50 are marked and 10 are listed.
    for (plane_diff& pd : d.planes)
      if (pd.changes.size() > request.max_changes) pd.changes.resize(request.max_changes);
  }
  r->slots.push_back(std::move(d));
}

}  // namespace

diff_result diff_level_files(const diff_request& request, progress* shown) {
  diff_result r;
  std::optional<level_file> files[2];
  std::string err;
  // The chain stops at the first failure, so err holds that one's reason, and B is not opened when
  // A fails.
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
  for (int slot : slots) {
    const bool in_a = level_used(a.level(slot));
    const bool in_b = level_used(b.level(slot));
    // A slot used in only one file goes into the result without a picture. One used in neither is
    // passed over, though it still advances the progress.
    if (in_a != in_b)
      r.slots.push_back(diff_slot(a, b, slot));
    else if (in_a)
      compare_used_slot(request, a, b, slot, &r);
    if (shown != nullptr) shown->advance();
  }
  // Trouble outranks a difference: one unreadable plane gives trouble even when other slots
  // differ.
  r.status = !r.problems.empty() ? diff_status::trouble
             : r.slots.empty()   ? diff_status::same
                                 : diff_status::different;
  return r;
}

namespace {

json record_json(const std::vector<record_change>& record) {
  json out = json::object();
  for (const record_change& f : record) {
    const bool text = f.field == record_field::name || f.field == record_field::name_hex;
    out[record_field_id(f.field)] =
        text ? json::array({f.text[0], f.text[1]}) : json::array({f.value[0], f.value[1]});
  }
  return out;
}

// Parts with nothing to tell are left out, so a reader must not count on a key being there.
// Cutting `changes` to max_changes does not lower `cells`, so the list may be shorter than the
// count.
json plane_json(const plane_diff& pd) {
  json plane = json::object();
  if (pd.cells != 0) {
    json changes = json::array();
    for (const cell_change& c : pd.changes) changes.push_back({c.x, c.y, c.old_word, c.new_word});
    plane["cells"] = pd.cells;
    plane["changes"] = std::move(changes);
  }
  if (pd.problem[0].any() || pd.problem[1].any()) {
    json problem = json::object();
    for (int side = 0; side < 2; ++side)
      if (pd.problem[side].any()) problem[side_name[side]] = plane_fault_words(pd.problem[side]);
    plane["problem"] = std::move(problem);
  }
  // bytes_differ is written as a plain true, the other fields as a pair of values.
  for (const stored_change& f : pd.stored)
    plane[stored_field_id(f.field)] =
        f.field == stored_field::bytes_differ ? json(true) : json::array({f.value[0], f.value[1]});
  return plane;
}

}  // namespace

json slot_json(const slot_diff& d) {
  json out = {{"slot", d.slot}};
  // With the level in one file only there is nothing to compare, so a line such as
  // {"slot":3,"only_in":"A"} is complete.
  if (d.presence != slot_presence::both) {
    out["only_in"] = d.presence == slot_presence::only_in_a ? "A" : "B";
    return out;
  }
  if (!d.record.empty()) out["record"] = record_json(d.record);
  json planes = json::object();
  for (int p = 0; p < num_planes; ++p)
    if (d.planes[p].differs()) planes[std::string(1, plane_letter(p))] = plane_json(d.planes[p]);
  if (!planes.empty()) out["planes"] = std::move(planes);
  return out;
}

json totals_json(const diff_result& r) { return {{"total", {{"slots", r.slots.size()}, {"cells", r.cells}}}}; }

}  // namespace mvlmap
