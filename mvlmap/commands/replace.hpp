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

// `lines` for standard error as command_result has them; `said` for
// standard output: what changed in each file, or that it was left as it was.
struct replace_result : command_result {
  std::vector<std::string> said;
};
replace_result replace_words(const replace_request& r);

}  // namespace mvlmap
