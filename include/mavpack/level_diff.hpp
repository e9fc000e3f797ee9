// What differs between the levels of two level files, slot by slot: the
// record fields, the cells of each plane, and on request how the levels
// are stored. Results are data; the planes that cannot be read are facts in
// them for the caller to word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "mavpack/export.hpp"
#include "mavpack/level_file.hpp"

namespace mavpack {

struct level_diff_options {
  // Also what only describes the stored bytes: the check value, a tag that
  // a conversion recorded as 0xBEEF, name bytes after the name's end, the
  // value of `used`, and each plane's start, length and stored bytes.
  bool stored = false;
  std::size_t max_changes = std::numeric_limits<std::size_t>::max();  // cells listed a plane
};

struct cell_change {
  int x = 0, y = 0;
  std::uint16_t old_word = 0, new_word = 0;
};

// The record fields that are compared, in the record's order.
enum class record_field { name, name_hex, used, crc, rlew_tag, specials };
// "name", "name_hex", "used", "crc", "rlew_tag", "specials": for scripts.
MAVPACK_API const char* record_field_id(record_field f);

// One record field that differs, side A [0] and B [1]: name (as UTF-8) and
// name_hex (all 24 bytes of the name field, the bytes after its end among
// them, two lower-case hex digits a byte: 48 digits) in text, the others in
// value.
struct record_change {
  record_field field{};
  std::string text[2];
  std::uint32_t value[2] = {0, 0};
};

// How a plane is stored, compared with `stored`: the start and length
// (value holds both sides), and stored bytes that differ at the same length
// (no values).
enum class stored_field { start, length, bytes_differ };
// "start", "length", "bytes_differ".
MAVPACK_API const char* stored_field_id(stored_field f);
struct stored_change {
  stored_field field{};
  std::uint32_t value[2] = {0, 0};
};

// Why one side's plane could not be read, as read_level_planes says it.
struct plane_problem {
  plane_fault fault = plane_fault::none;  // none: it could be read
  plane_check check{};                    // failed_check: which one
  std::uint16_t tag = 0;                  // bad_stream: the level's stream tag
  bool any() const { return fault != plane_fault::none; }
};

struct plane_diff {
  std::uint64_t cells = 0;            // cells whose words differ, when both sides could be read
  std::vector<cell_change> changes;   // the first max_changes of them, row by row
  plane_problem problem[2];           // side A [0] and B [1]
  std::vector<stored_change> stored;  // in stored_field order (with `stored`)
  bool differs() const { return cells != 0 || problem[0].any() || problem[1].any() || !stored.empty(); }
};

enum class slot_presence { both, only_in_a, only_in_b, neither };

struct slot_diff {
  int slot = 0;
  slot_presence presence = slot_presence::both;
  std::vector<record_change> record;  // both: in the record's order
  std::array<plane_diff, num_planes> planes;
  // A slot used on one side only differs; one used on neither does not.
  MAVPACK_API bool differs() const;
  MAVPACK_API std::uint64_t cells() const;  // of all planes
};

// Slot `slot` (0..99) of both files compared. How a level is stored is no
// difference unless options.stored. A plane that cannot be read on either
// side is not compared cell by cell; its problem is noted and makes the
// slot differ.
MAVPACK_API slot_diff diff_slot(level_file& a, level_file& b, int slot, const level_diff_options& options = {});

// Two levels however they were read or made (each as its record and its
// planes, from any slot of any file or from words of the caller's),
// compared as diff_slot compares the levels of one slot: the same record
// changes, the same cells, a plane that is not ok a problem of its side.
// How the levels are stored is not at hand, so options.stored is not looked
// at; the result's slot is that of pa.
MAVPACK_API slot_diff diff_read_levels(const MVLMAP& a, const level_planes& pa, const MVLMAP& b,
                                       const level_planes& pb, const level_diff_options& options = {});

// The slots (ascending; empty: all 100) that differ.
MAVPACK_API std::vector<slot_diff> diff_levels(level_file& a, level_file& b, const std::vector<int>& slots = {},
                                               const level_diff_options& options = {});

// One entry a cell (plane_words, row by row), set where a plane of d lists
// a change: the cells a picture of the differences marks.
MAVPACK_API std::vector<bool> changed_cells(const slot_diff& d);

}  // namespace mavpack
