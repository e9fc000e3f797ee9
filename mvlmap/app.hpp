// mvlmap's command line: the subcommands, their shared options and the
// entry point.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

// A subcommand adds its options to `sub` and gives back what runs it once
// the whole command line has been parsed; that returns the exit status.
using command_run = std::function<int()>;
struct subcommand {
  const char* name;
  const char* description;
  command_run (*setup)(CLI::App& sub);
  // The exit status of a refused command line or an internal error.
  int trouble_status = 1;
};

// Parses the command line, runs the chosen subcommand and gives the exit
// status: 0, or 1 when anything failed (diff: 0 same, 1 different, 2
// trouble).
int mvlmap_main(int argc, char** argv);

// One line on standard error, "mvlmap: " first; names in it (from files and
// the command line) have their control bytes escaped when that is a terminal.
void report(const std::string& message);

// text as it may go to standard error: escaped as report() escapes.
std::string shown_on_stderr(const std::string& text);
