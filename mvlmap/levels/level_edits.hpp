// The work of mvlmap's edits of level slots (copy, move, swap, clear,
// rename) and of a new level file: each takes a request and gives back what
// became of it, every change made through the library's one edit of a
// locked file. The library's own reasons go to standard error as they
// happen, naming the file they concern; what an edit did to each slot it
// names comes back in the result's `said`, and the file when it wrote
// nothing.
#pragma once

#include <sys/types.h>

#include <ctime>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "mavpack/files.hpp"
#include "mavpack/level_replace.hpp"
#include "support/command_result.hpp"

namespace mvlmap {

// The replacement's options from --backup (given `given` times, the last
// CONTROL `control`) and VERSION_CONTROL; false with *err for an unknown
// control.
bool edit_options_from(std::size_t given, const std::string& control, mavpack::replace_options* out,
                       std::string* err);

// A level file opened for an edit, its lock taken; or none, and the line
// that says why it is not changed.
struct edit_opening {
  std::optional<mavpack::locked_level_file> file;
  std::string refusal;
};
// The library's reasons go to rep before that line; a lock another run
// holds is said in the line alone. `purpose` ends the line for a file that
// cannot be opened: "it cannot be opened for PURPOSE".
edit_opening open_for_edit(const std::string& path, mavpack::reporter& rep, const std::string& purpose);

enum class after_copy { keep_source, clear_source };

// The level in slot `slot` of `from` into slot `to_slot` of `to` (the same
// file or another), record and stored planes byte for byte; cleared in
// `from` as well for a move. A used target slot is refused unless `force`.
// Within one file this is one replacement; between two files a copy into
// `to`, then the clear in `from`.
struct copy_request {
  std::string from;
  int slot = 0;
  std::string to;
  int to_slot = 0;
  bool force = false;
  after_copy then = after_copy::keep_source;
  mavpack::replace_options options;
};
using copy_result = command_result;
copy_result copy_level_file_slot(const copy_request& r);

// Slots a and b of `file` exchange their levels (either may be empty).
struct swap_request {
  std::string file;
  int a = 0;
  int b = 0;
  mavpack::replace_options options;
};
using swap_result = command_result;
swap_result swap_levels(const swap_request& r);

// The slots become empty.
struct clear_request {
  std::string file;
  std::vector<int> slots;
  mavpack::replace_options options;
};
using clear_result = command_result;
clear_result clear_levels(const clear_request& r);

// The used level in `slot` gets a new name (UTF-8 text of at most 24
// Latin-1 characters, stored a byte each), everything else of it kept byte
// for byte.
struct rename_request {
  std::string file;
  int slot = 0;
  std::string name;
  mavpack::replace_options options;
};
using rename_result = command_result;
rename_result rename_level(const rename_request& r);

// A level file without levels, under a name that must not exist yet; a
// complete file or none. The file takes the name only while the name is
// free (a link that fails when it is taken), so a file another run or
// program put there first is never replaced.
struct new_file_request {
  std::string file;
};
// What make_level_file() did: `made` with the identity of the file it gave
// the name (its change time too, since a file made after it was removed
// may get its inode number), or `existed` when the name was taken already.
struct new_file_result : command_result {
  bool made = false;
  bool existed = false;
  dev_t dev = 0;
  ino_t ino = 0;
  timespec ctime{};
};
new_file_result make_level_file(const new_file_request& r);

// Whether the name still holds the file that `made` says make_level_file()
// made, unchanged since.
bool holds_made_level_file(const std::string& file, const new_file_result& made);

// Takes away again the file that `made` says make_level_file() made, as
// long as the name still holds that very file and no edit has it locked:
// whatever another run or program has put under the name since stays.
// True when it is gone; false with *why when it stays.
bool remove_made_level_file(const std::string& file, const new_file_result& made, std::string* why);

}  // namespace mvlmap
