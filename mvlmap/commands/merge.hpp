// mvlmap merge: a three-way merge of level files, as git's merge driver runs
// it, with the library's rules (mavpack/level_merge.hpp); the result is
// written over OURS through the library's one edit, or into a new file.
#pragma once

#include <string>
#include <vector>

#include "mavpack/level_merge.hpp"
#include "mavpack/level_replace.hpp"

namespace mvlmap {

struct merge_request {
  std::string base, ours, theirs;
  std::string out;   // non-empty: the merged file goes here, a name that must not exist
  std::string path;  // the name the messages use; empty: OURS
  bool json = false;
  mavpack::replace_options options;  // over OURS: no backup unless asked
};

enum class merge_status { merged = 0, conflicts = 1, trouble = 2 };

struct merge_result {
  merge_status status = merge_status::trouble;
  std::vector<std::string> lines;       // for standard error: the conflicts, or why nothing was written
  std::vector<std::string> json_lines;  // with json: one a conflicting slot
};

merge_result merge_level_files(const merge_request& r);

// The words of one conflict, for standard error and as a JSON line.
std::vector<std::string> conflict_lines(const std::string& name, const mavpack::slot_conflict& c);
std::string conflict_json(const mavpack::slot_conflict& c);

}  // namespace mvlmap
