/*
 * Sets up the rename subcommand and runs it. CLI11 stores the arguments as text in a shared
 * rename_args; the returned callback then has run_rename() turn them into a rename_request, which
 * rename_level() carries out.
 */
#include <CLI/CLI.hpp>

#include <memory>

#include "commands/commands.hpp"
#include "levels/backup_option.hpp"
#include "support/selection.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

struct rename_args {
  std::string file;
  std::string level;
  std::string name;
  bool quiet = false;
  std::size_t backup_given = 0;
  std::string backup;
};

int run_rename(const rename_args& a) {
  rename_request r;
  r.file = a.file;
  r.name = a.name;
  std::string err;
  // The || stops at the first failure, so err holds that one's message and rename_level() is not
  // reached.
  if (!parse_one_level({a.level}, &r.slot, &err) ||
      !edit_options_from(a.backup_given, a.backup, &r.options, &err)) {
    report(err);
    return 1;
  }
  return report_edit(rename_level(r), a.quiet ? said_output::quiet : said_output::shown);
}

}  // namespace

subcommand rename_command() {
  return {"rename", "Give a level a new name, everything else of it kept", [](CLI::App& sub) -> command_run {
            auto a = std::make_shared<rename_args>();
            sub.add_option("FILE", a->file, "Level file, replaced in place (old file kept as --backup says)")
                ->required();
            sub.add_option("-l,--level", a->level, "Level slot (0-99)")->required();
            sub.add_option("NAME", a->name, "The new name, up to 24 Latin-1 characters")->required();
            add_quiet_flag(sub, &a->quiet);
            CLI::Option* backup = add_backup_option(sub, &a->backup);
            return [a, backup] {
              // The count is known only once parsing is over, so it is taken here and not during
              // setup.
              a->backup_given = backup->count();
              return run_rename(*a);
            };
          }};
}

}  // namespace mvlmap
