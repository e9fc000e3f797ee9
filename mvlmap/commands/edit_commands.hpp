// mvlmap's edits of level slots and its new level file, one subcommand a
// file; the work is in level_edits.hpp.
#pragma once

#include "app.hpp"
#include "level_edits.hpp"

using namespace mavpack;

subcommand copy_command();
subcommand move_command();
subcommand swap_command();
subcommand clear_command();
subcommand rename_command();
subcommand new_command();

// copy and move take the same command line; move clears the source too.
command_run setup_copy(CLI::App& sub, after_copy then);

// Reports the outcome's lines and gives the exit status.
inline int report_outcome(const edit_outcome& out) {
  for (const std::string& line : out.lines) report(line);
  return out.ok ? 0 : 1;
}
