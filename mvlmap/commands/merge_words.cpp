// How mvlmap merge says a conflict: a line for each field and plane on
// standard error, and one JSON line a slot in the form of mvlmap diff.
#include <nlohmann/json.hpp>

#include <cstdio>

#include "commands/info.hpp"
#include "commands/merge.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

using json = nlohmann::ordered_json;

std::string at_level(const std::string& name, int slot) { return name + ": level " + std::to_string(slot); }

// A name conflict quotes the three texts; any other field falls through to the specials wording
// and prints its three numbers in hex.
std::string field_line(const field_conflict& f) {
  if (f.field == record_field::name)
    return "name changed on both sides: base \"" + f.text[0] + "\" ours \"" + f.text[1] + "\" theirs \"" +
           f.text[2] + "\"";
  // The fixed words take 57 characters and three 32-bit values at most 24 hex digits, so 96 bytes
  // hold the line and its terminator.
  char buf[96];
  std::snprintf(buf, sizeof buf, "specials changed on both sides: base 0x%x ours 0x%x theirs 0x%x", f.value[0],
                f.value[1], f.value[2]);
  return buf;
}

// p.cells is the full count, while p.first may list fewer cells: with 3 counted and 2 listed, the
// line starts "3 cells", gives two and ends in "; …".
std::string plane_line(const plane_conflict& p) {
  std::string line = std::to_string(p.cells) + (p.cells == 1 ? " cell" : " cells") + " changed on both sides:";
  char cell[48];
  for (std::size_t k = 0; k < p.first.size(); ++k) {
    const merge_cell& c = p.first[k];
    // The space after %s follows the heading's colon for the first cell and the semicolon for
    // later ones, as in ": 4,5 0001 0002 0003; 6,5 …".
    std::snprintf(cell, sizeof cell, "%s %d,%d %04x %04x %04x", k == 0 ? "" : ";", c.x, c.y, c.base, c.ours,
                  c.theirs);
    line += cell;
  }
  if (p.cells > p.first.size()) line += "; …";
  return line;
}

}  // namespace

// A conflict over the whole slot returns its single line at once; only fields_or_cells goes on to
// the lists, fields before planes.
std::vector<std::string> conflict_lines(const std::string& name, const slot_conflict& c) {
  const std::string at = at_level(name, c.slot);
  switch (c.kind) {
    case slot_conflict_kind::emptied_by_ours: return {at + ": ours emptied the slot, theirs changed its level"};
    case slot_conflict_kind::emptied_by_theirs: return {at + ": theirs emptied the slot, ours changed its level"};
    case slot_conflict_kind::added_by_both: return {at + ": both sides added a level, not the same"};
    case slot_conflict_kind::fields_or_cells: break;
  }
  std::vector<std::string> lines;
  for (const field_conflict& f : c.fields) lines.push_back(at + ": " + field_line(f));
  for (const plane_conflict& p : c.planes)
    lines.push_back(at + ", plane " + plane_letter(p.plane) + ": " + plane_line(p));
  return lines;
}

std::string conflict_json(const slot_conflict& c) {
  // ordered_json keeps insertion order, so the slot comes first, then the record, then the planes.
  json out = {{"slot", c.slot}};
  switch (c.kind) {
    case slot_conflict_kind::emptied_by_ours: out["emptied_by"] = "ours"; return json_line(out);
    case slot_conflict_kind::emptied_by_theirs: out["emptied_by"] = "theirs"; return json_line(out);
    case slot_conflict_kind::added_by_both: out["added_by"] = "both"; return json_line(out);
    case slot_conflict_kind::fields_or_cells: break;
  }
  json record = json::object();
  // Each field's array runs base, ours, theirs: strings for a name, numbers otherwise.
  for (const field_conflict& f : c.fields)
    record[record_field_id(f.field)] = f.field == record_field::name
                                           ? json::array({f.text[0], f.text[1], f.text[2]})
                                           : json::array({f.value[0], f.value[1], f.value[2]});
  // The key is left out when no field conflicts, as is "planes" below.
  if (!record.empty()) out["record"] = std::move(record);
  json planes = json::object();
  for (const plane_conflict& p : c.planes) {
    json changes = json::array();
    for (const merge_cell& m : p.first) changes.push_back({m.x, m.y, m.base, m.ours, m.theirs});
    // "cells" is the full count, so a reader can tell when "changes" lists only some of them.
    planes[std::string(1, plane_letter(p.plane))] = {{"cells", p.cells}, {"changes", std::move(changes)}};
  }
  if (!planes.empty()) out["planes"] = std::move(planes);
  return json_line(out);
}

}  // namespace mvlmap
