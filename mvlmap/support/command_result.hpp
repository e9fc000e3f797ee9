// What the work of a subcommand that writes gives back.
#pragma once

#include <string>
#include <vector>

#include "support/edit_said.hpp"

namespace mvlmap {

// Whether the work succeeded (an edit that changes nothing succeeds), and
// the lines that say what happened, for report() in this order; an edit's
// account of what it did to each level, for standard output.
struct command_result {
  bool ok = false;
  std::vector<std::string> lines;
  std::vector<edit_said> said;
};

}  // namespace mvlmap
