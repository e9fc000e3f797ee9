// What the work of a subcommand that writes gives back.
#pragma once

#include <string>
#include <vector>

namespace mvlmap {

// Whether the work succeeded (an edit that changes nothing succeeds), and
// the lines that say what happened, for report() in this order.
struct command_result {
  bool ok = false;
  std::vector<std::string> lines;
};

}  // namespace mvlmap
