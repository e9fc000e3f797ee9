// A three-way merge of level files, slot by slot: what one side changed
// since their common base is taken, what both changed alike is taken, and a
// level both changed otherwise is merged field by field and cell by cell.
// The result is a plan, the edit of OURS that gives the merged file and the
// conflicts as data; how a level is stored is no change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mavpack/export.hpp"
#include "mavpack/level_diff.hpp"
#include "mavpack/level_edit.hpp"
#include "mavpack/level_file.hpp"

namespace mavpack {

// One cell both sides changed to different words.
struct merge_cell {
  int x = 0, y = 0;
  std::uint16_t base = 0, ours = 0, theirs = 0;
};

// A record field both sides changed to different values: name (as UTF-8,
// in text) or specials (in value); base [0], ours [1], theirs [2].
struct field_conflict {
  record_field field{};
  std::string text[3];
  std::uint32_t value[3] = {0, 0, 0};
};

struct plane_conflict {
  int plane = 0;
  std::uint64_t cells = 0;        // every cell in conflict
  std::vector<merge_cell> first;  // the first max_cells of them, row by row
};

enum class slot_conflict_kind {
  fields_or_cells,    // both changed the level: fields and planes say where
  emptied_by_ours,    // ours emptied the slot, theirs changed its level
  emptied_by_theirs,  // theirs emptied the slot, ours changed its level
  added_by_both,      // the base has no level there; both sides put different ones
};

struct slot_conflict {
  int slot = 0;
  slot_conflict_kind kind = slot_conflict_kind::fields_or_cells;
  std::vector<field_conflict> fields;  // name, then specials
  std::vector<plane_conflict> planes;  // in plane order
};

struct merge_options {
  std::size_t max_cells = 8;  // cells listed a conflicting plane
};

// Why nothing can be merged: a side's plane or trailing data that cannot be
// read, which the merge would have to compare.
enum class merge_fault { none, plane_unreadable, trailing_unreadable };
enum class merge_side { base, ours, theirs };

struct merge_plan {
  merge_fault fault = merge_fault::none;
  merge_side fault_side = merge_side::base;  // the side that cannot be read
  int fault_slot = -1;                       // plane_unreadable: where, and why
  int fault_plane = -1;
  plane_problem problem;
  int fault_err = 0;  // trailing_unreadable: the errno, 0 when the file ended first
  // Applied to OURS (apply_level_edit): the merged file. A conflicting slot
  // is left as OURS has it; a slot only THEIRS uses comes as THEIRS stores
  // it; every other changed slot is stored as OURS stores it.
  level_edit edit;
  // THEIRS' trailing data, when the merge takes it: applied with the edit
  // (apply_level_edit with trailing data).
  std::optional<std::vector<std::uint8_t>> trailing;
  std::vector<slot_conflict> conflicts;  // ascending slots
  bool trailing_conflict = false;        // both changed the trailing data otherwise: OURS' kept
  bool clean() const { return fault == merge_fault::none && conflicts.empty() && !trailing_conflict; }
};

// The merge of OURS and THEIRS since BASE; base null: a file without levels
// (as an empty file is taken).
MAVPACK_API merge_plan plan_merge(level_file* base, level_file& ours, level_file& theirs,
                                  const merge_options& options = {});

}  // namespace mavpack
