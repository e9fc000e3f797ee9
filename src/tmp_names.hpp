// The names a temporary file takes beside its target: mavpack's own
// "MVLnnnnn.TMP" and the unique form no other run or writer shares, and the
// removal of unique ones that killed runs left behind.
#pragma once

#include <cstddef>
#include <string>

namespace mavpack {

// Where the last path component of `name` begins. The first separator kind
// found decides, "/" before "\" before ":", even when a later kind stands
// further right: names from other systems keep working the way they always
// did. The backup names take their directory part the same way.
std::size_t component_start(const std::string& name);

// The directory part of `name` (through its last "/", or else its last
// "\", or else its last ":") followed by "MVL%05d.TMP" with the process id.
std::string tmp_name_for(const std::string& name);

// The name new_file::create tries for `target` as its attempt-th try:
// "." + the target's last component + ".PID.N.tmp" in the target's
// directory, the component shortened (at a character boundary) so that the
// name fits in a directory entry.
std::string unique_tmp_name_for(const std::string& target, unsigned long attempt);

// Removes the temporary files of the unique form that runs of this user
// made for `target` and left behind when they were killed: those whose
// process no longer runs. Best effort and silent; a name whose process
// cannot be asked stays.
void remove_stale_tmp_files(const std::string& target);

}  // namespace mavpack
