// What an edit did, level by level and to the file as a whole, as values
// for standard output; said_words() is the one place that words them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mavpack/mvlfiles.hpp"

namespace mvlmap {

enum class said_kind {
  // A level of the file:
  changed,       // what a reader of the level sees changed: planes (cells), name, tag, specials
  stored_anew,   // the same level, stored otherwise (raw or compressed, the tag or name bytes as recorded)
  added,         // a level in a slot that was empty
  copied_from,   // a copy of level other_slot
  moved_from,    // level other_slot, moved here
  moved_to,      // moved to level other_slot; the slot is empty now
  swapped_with,  // holds what level other_slot held, and it this one's
  cleared,       // the slot is empty now
  unchanged,     // the edit names it and leaves it as it was
  // The file as a whole:
  file_unchanged,  // the edit changes nothing: nothing was written
  file_dry_run,    // a dry run: nothing was written
};

// One plane of a changed level.
struct said_plane {
  std::uint64_t cells = 0;  // cells that hold another word than before
  bool unreadable = false;  // the old plane could not be read, so every cell is new
};

struct edit_said {
  said_kind kind = said_kind::unchanged;
  std::string file;
  int slot = -1;  // for a level's kinds
  // changed:
  std::array<said_plane, mavpack::num_planes> planes{};
  bool name = false, tag = false, specials = false;
  // copied_from, moved_from, moved_to, swapped_with: the other level, in
  // other_file when that is not `file` (empty: the same file).
  std::string other_file;
  int other_slot = -1;
};

// An entry of the file as a whole.
inline edit_said file_said(said_kind kind, const std::string& file) {
  edit_said s;
  s.kind = kind;
  s.file = file;
  return s;
}

// "E1.MVL: level 00: W 40 cells, name", "E1.MVL: unchanged, nothing written".
std::string said_words(const edit_said& s);

// Each entry's words as a line on standard output, control bytes of names
// escaped when that is a terminal; false when the output could not be
// written.
bool print_said(const std::vector<edit_said>& said);

}  // namespace mvlmap
