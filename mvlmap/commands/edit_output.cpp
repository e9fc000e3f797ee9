// What every edit subcommand shares on its way out: -q, and what it did on
// standard output.
#include <CLI/CLI.hpp>

#include "commands/commands.hpp"

namespace mvlmap {

CLI::Option* add_quiet_flag(CLI::App& sub, bool* quiet) {
  return sub.add_flag("-q,--quiet", *quiet,
                      "Say nothing on standard output of what was changed (problems still go to standard error)");
}

int report_edit(const command_result& out, said_output o) {
  const int status = report_result(out);
  if (o == said_output::quiet || print_said(out.said)) return status;
  report("standard output: write error");
  return 1;
}

}  // namespace mvlmap
