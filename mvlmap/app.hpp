// mvlmap's command line: the table of subcommands and the entry point.
#pragma once

namespace mvlmap {

// Parses the command line, runs the chosen subcommand and gives the exit
// status: 0, or 1 when anything failed (diff: 0 same, 1 different, 2
// trouble).
int mvlmap_main(int argc, char** argv);

}  // namespace mvlmap
