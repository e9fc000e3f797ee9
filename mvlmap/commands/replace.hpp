// mvlmap replace: words of one plane of a level file's levels replaced by
// others, each file in one replacement, as a request and its result.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "levels/level_edits.hpp"

namespace mvlmap {

// OLD=NEW pairs, all applied at once (so 1=2,2=1 swaps).
using word_pairs = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

// "1=2,0x10=0x20": the pairs, values hex with 0x or decimal, no OLD twice;
// false with *err.
bool parse_word_pairs(const std::string& arg, word_pairs* out, std::string* err);

// Every file on its own: the chosen slots (none: every used level) of
// `files`, plane `plane`, each cell holding an OLD given its NEW.
struct replace_request {
  std::vector<std::string> files;
  std::vector<int> slots;
  int plane = 0;
  word_pairs pairs;
  bool dry_run = false;
  mavpack::replace_options options;
};

// Each file's levels changed (and those -l names that are not) in `said`,
// or that the file was left as it was: by a dry run, or with no cell to
// change.
using replace_result = command_result;
replace_result replace_words(const replace_request& r);

}  // namespace mvlmap
