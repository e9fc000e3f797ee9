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
};

// Parses the command line, runs the chosen subcommand and gives the exit
// status: 0, or 1 when anything failed.
int mvlmap_main(int argc, char** argv);

// One line on standard error, "mvlmap: " first.
void report(const std::string& message);
