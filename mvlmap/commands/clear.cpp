/*
 * Empties slots of a level file from the command line. The parser fills a clear_args, run_clear
 * turns its strings into a clear_request, and report_edit prints the result of clear_levels and
 * gives the exit status.
 */
#include <CLI/CLI.hpp>

#include <memory>

#include "commands/commands.hpp"
#include "levels/backup_option.hpp"
#include "support/selection.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

struct clear_args {
  std::string file;
  std::vector<std::string> levels;
  bool quiet = false;
  std::size_t backup_given = 0;
  std::string backup;
};

int run_clear(const clear_args& a) {
  clear_request r;
  r.file = a.file;
  std::string err;
  // Stops at the first failure, so err holds one reason, and clear_levels is not reached unless
  // both parse.
  if (!parse_levels(a.levels, &r.slots, &err) || !edit_options_from(a.backup_given, a.backup, &r.options, &err)) {
    report(err);
    return 1;
  }
  return report_edit(clear_levels(r), a.quiet ? said_output::quiet : said_output::shown);
}

}  // namespace

subcommand clear_command() {
  return {"clear", "Empty level slots of a level file", [](CLI::App& sub) -> command_run {
            // Shared because the parser writes into it after this setup has returned; the closure
            // keeps it alive until the run.
            auto a = std::make_shared<clear_args>();
            sub.add_option("FILE", a->file, "Level file, replaced in place (old file kept as --backup says)")
                ->required();
            sub.add_option("-l,--level", a->levels, "Slots to empty: 3, 0-9; repeatable")->required();
            add_quiet_flag(sub, &a->quiet);
            CLI::Option* backup = add_backup_option(sub, &a->backup);
            return [a, backup] {
              a->backup_given = backup->count();
              return run_clear(*a);
            };
          }};
}

}  // namespace mvlmap
