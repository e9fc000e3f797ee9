/*
 * Finds clashes among planned output names by mapping each name to the first input that claims it.
 */
#include "support/output_names.hpp"

#include <map>

namespace mvlmap {

// An empty dir becomes "/", the root, so callers test for it first.
std::string dir_prefix(const std::string& dir) { return !dir.empty() && dir.back() == '/' ? dir : dir + "/"; }

bool outputs_distinct(const std::vector<std::string>& inputs, const output_names_of& names_of, std::string* err) {
  std::map<std::string, const std::string*> writer;  // each name and the input that writes it
  for (const std::string& input : inputs) {
    for (const std::string& name : names_of(input)) {
      const auto [at, added] = writer.emplace(name, &input);
      // Addresses are compared, not text: one path listed twice still clashes.
      if (added || at->second == &input) continue;
      *err = *at->second + " and " + input + " would both write " + name + "; nothing was written";
      return false;
    }
  }
  return true;
}

}  // namespace mvlmap
