/*
 * Compares two opened files slot by slot and turns the differences into plain objects for the
 * page's script. compare_files runs diff_slot on each slot, leaves the changed cells with the open
 * file for later pictures, and has slot_record and its helpers word the rest. The compared file is
 * passed as side A throughout, so index 0 of a change is the old value and index 1 the new.
 */
#include "compare.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "mavpack/level_diff.hpp"
#include "words.hpp"

using emscripten::val;
using namespace mavpack;

namespace viewer {

namespace {

// The ids name the files by their role on the page: a slot only in A is only in the compared file.
const char* presence_id(slot_presence p) {
  switch (p) {
    case slot_presence::both: return "both";
    case slot_presence::only_in_a: return "only_in_compared";
    case slot_presence::only_in_b: return "only_in_open";
    case slot_presence::neither: return "neither";
  }
  return "";
}

std::string hex32(std::uint32_t v) {
  char text[16];
  // "0x" and eight digits with the NUL take 11 of the 16 bytes.
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(v));
  return text;
}

// Name fields carry their change as text, the others as numbers. A value going from 1 to 2 reads
// "0x00000001 → 0x00000002" after the field's id.
std::string record_words(const record_change& f) {
  const bool text = f.field == record_field::name || f.field == record_field::name_hex;
  const std::string was = text ? f.text[0] : hex32(f.value[0]);
  const std::string now = text ? f.text[1] : hex32(f.value[1]);
  return std::string(record_field_id(f.field)) + " " + was + " \u2192 " + now;
}

val plane_record(const plane_diff& pd, int p) {
  val plane = val::object();
  plane.set("letter", std::string(1, plane_letter(p)));
  // Passed as double, which reaches the script as an ordinary number.
  plane.set("cells", static_cast<double>(pd.cells));
  val problems = val::array();
  static const char* const side_words[2] = {"in the compared file", "in the open file"};
  for (int side = 0; side < 2; ++side)
    if (pd.problem[side].any())
      problems.call<void>("push", plane_problem_words(pd.problem[side]) + " " + side_words[side]);
  plane.set("problems", problems);
  return plane;
}

val slot_record(const slot_diff& d) {
  val slot = val::object();
  slot.set("slot", d.slot);
  slot.set("presence", std::string(presence_id(d.presence)));
  val record = val::array();
  for (const record_change& f : d.record) record.call<void>("push", record_words(f));
  slot.set("record", record);
  val planes = val::array();
  for (int p = 0; p < num_planes; ++p)
    if (d.planes[p].differs()) planes.call<void>("push", plane_record(d.planes[p], p));
  slot.set("planes", planes);
  return slot;
}

}  // namespace

val compare_files(opened_file& open, opened_file& compared) {
  // Comes before the ok() tests, so that a comparison that cannot be made leaves no frames from
  // the last one. The result then has no slots and 0 cells.
  open.forget_changes();
  val out = val::object();
  val slots = val::array();
  double cells = 0;
  if (open.ok() && compared.ok()) {
    // Slot by slot, every change listed so that every changed cell is
    // framed, and only the cells kept: a whole file's lists would not fit.
    level_diff_options options;
    options.max_changes = plane_words;
    for (int slot = 0; slot < max_levels; ++slot) {
      // The argument order matters: swapping the files would reverse the presence ids, the arrows
      // and the problem words.
      slot_diff d = diff_slot(compared.file(), open.file(), slot, options);
      if (!d.differs()) continue;
      cells += static_cast<double>(d.cells());
      // A slot found in one file only is listed but keeps no cells, so changes() gives null for it
      // and its picture has no frames.
      if (d.presence == slot_presence::both) open.keep_changes(slot, changed_cells(d));
      slots.call<void>("push", slot_record(d));
    }
  }
  out.set("slots", slots);
  out.set("cells", cells);
  return out;
}

}  // namespace viewer
