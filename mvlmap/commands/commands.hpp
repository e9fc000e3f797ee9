// mvlmap's subcommands, one file each in this folder: each adds its options
// to the command line and runs a function from its X_request to its
// X_result (the edits' in levels/level_edits.hpp, diff's in levels/diff.hpp,
// the others' in the header of the command's name), then prints what that
// gives back.
#pragma once

#include <functional>

#include "levels/level_edits.hpp"
#include "support/stderr_lines.hpp"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace mvlmap {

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

subcommand info_command();
// Its exit status is grep's: 0 found, 1 none, 2 trouble.
subcommand find_command();
subcommand stats_command();
subcommand render_command();
subcommand show_command();
subcommand export_command();
subcommand import_command();
// Its exit status is diff's: 0 same, 1 different, 2 trouble.
subcommand diff_command();
// Its exit status: 0 merged, 1 conflicts, 2 trouble.
subcommand merge_command();
subcommand copy_command();
subcommand move_command();
subcommand swap_command();
subcommand clear_command();
subcommand rename_command();
subcommand replace_command();
subcommand new_command();
// What the Tiled extension runs, and how it gets into the user's Tiled.
subcommand tiled_install_command();
subcommand tiled_read_command();
subcommand tiled_write_command();
// git's diff and merge of level files: the text of a file, and the set-up.
subcommand textconv_command();
subcommand git_setup_command();

// copy and move take the same command line; move clears the source too.
command_run setup_copy(CLI::App& sub, after_copy then);

// Reports the result's lines and gives the exit status.
inline int report_result(const command_result& out) {
  for (const std::string& line : out.lines) report(line);
  return out.ok ? 0 : 1;
}

// Whether an edit says on standard output what it did (-q: not).
enum class said_output { shown, quiet };

// Adds an edit's -q/--quiet, which sets *quiet.
CLI::Option* add_quiet_flag(CLI::App& sub, bool* quiet);

// An edit's result: its lines on standard error, then what it did on
// standard output unless quiet; the exit status, 1 too when standard output
// could not be written.
int report_edit(const command_result& out, said_output o);

}  // namespace mvlmap
