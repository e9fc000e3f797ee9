// Running another program (git) with an argument vector, no shell between.
#pragma once

#include <string>
#include <vector>

namespace mvlmap {

struct program_run {
  bool started = false;  // false: it could not be run at all (err)
  int err = 0;
  int status = -1;  // its exit status, -1 when it was killed
  std::string out;  // its standard output; standard error stays ours
};

// Runs argv[0], found on PATH, with standard input from /dev/null.
program_run run_program(const std::vector<std::string>& argv);

}  // namespace mvlmap
