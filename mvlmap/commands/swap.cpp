/*
 * Offers the exchange of two slots as a command: the arguments are parsed into a request,
 * swap_levels() does the work and report_edit() gives the exit status.
 */
#include <CLI/CLI.hpp>

#include <memory>

#include "commands/commands.hpp"
#include "levels/backup_option.hpp"
#include "support/selection.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

struct swap_args {
  std::string file;
  std::string a;
  std::string b;
  bool quiet = false;
  // How often the backup option was given, so that its absence can be told from an empty value.
  std::size_t backup_given = 0;
  std::string backup;
};

int run_swap(const swap_args& a) {
  swap_request r;
  r.file = a.file;
  std::string err;
  // The first argument that fails ends the chain, so err holds one message and swap_levels() has
  // not been called yet.
  if (!parse_one_level({a.a}, &r.a, &err, "slot") || !parse_one_level({a.b}, &r.b, &err, "slot") ||
      !edit_options_from(a.backup_given, a.backup, &r.options, &err)) {
    report(err);
    return 1;
  }
  return report_edit(swap_levels(r), a.quiet ? said_output::quiet : said_output::shown);
}

}  // namespace

subcommand swap_command() {
  return {"swap", "Exchange the levels of two slots of a level file", [](CLI::App& sub) -> command_run {
            auto a = std::make_shared<swap_args>();
            sub.add_option("FILE", a->file, "Level file, replaced in place (old file kept as --backup says)")
                ->required();
            sub.add_option("N", a->a, "A slot (0-99)")->required();
            sub.add_option("M", a->b, "The other slot (0-99)")->required();
            add_quiet_flag(sub, &a->quiet);
            CLI::Option* backup = add_backup_option(sub, &a->backup);
            return [a, backup] {
              // The count exists only once the command line is parsed, so it is read when the
              // command runs.
              a->backup_given = backup->count();
              return run_swap(*a);
            };
          }};
}

}  // namespace mvlmap
