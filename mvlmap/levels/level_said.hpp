// What each change of an edit does to its slot, found before the edit is
// applied, and what becomes of that once the library has applied it.
#pragma once

#include <string>
#include <vector>

#include "mavpack/level_edit.hpp"
#include "mavpack/level_replace.hpp"
#include "support/command_result.hpp"

namespace mvlmap {

// `changed`, or its slot unchanged when change c alone would leave the file
// as it is.
edit_said said_if_it_changes(const mavpack::locked_level_file& f, const mavpack::slot_change& c,
                             edit_said changed);

// What new planes (c holds a put_planes) do to their slot of f: added to an
// empty slot; else the planes' cells and the record's parts that differ
// from the level there, as the library compares what a reader sees of two
// levels; stored_anew or unchanged when nothing does.
edit_said said_of_new_planes(mavpack::locked_level_file& f, const mavpack::slot_change& c);

// What the edit of `file` did, into out.said: the planned entries when it
// was written; when it changed nothing, each of their levels unchanged and
// then the file; nothing when it was refused or failed, which out.lines say.
void say_applied(mavpack::edit_status status, const std::string& file, const std::vector<edit_said>& planned,
                 command_result& out);

}  // namespace mvlmap
