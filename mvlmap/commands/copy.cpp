/*
 * Copies one level into a slot of the same or another level file, and serves both copy and move.
 * setup_copy binds the options to a copy_args and returns the closure that runs after parsing;
 * run_copy checks the strings, fills a copy_request and hands it to copy_level_file_slot, with
 * then saying what becomes of the source.
 */
#include <CLI/CLI.hpp>

#include <memory>

#include "commands/commands.hpp"
#include "levels/backup_option.hpp"
#include "support/selection.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

struct copy_args {
  std::string from;
  std::string level;
  std::string to;
  std::string to_level;  // empty: the same slot
  bool force = false;
  bool quiet = false;
  std::size_t backup_given = 0;
  std::string backup;
};

int run_copy(const copy_args& a, after_copy then) {
  copy_request r;
  r.from = a.from;
  r.to = a.to;
  r.force = a.force;
  r.then = then;
  std::string err;
  if (!parse_one_level({a.level}, &r.slot, &err) ||
      (!a.to_level.empty() && !parse_one_level({a.to_level}, &r.to_slot, &err, "--to")) ||
      !edit_options_from(a.backup_given, a.backup, &r.options, &err)) {
    report(err);
    return 1;
  }
  // Has to follow the parsing, which sets r.slot: -l 5 alone copies to slot 5, -l 5 --to 7 to slot
  // 7.
  if (a.to_level.empty()) r.to_slot = r.slot;
  return report_edit(copy_level_file_slot(r), a.quiet ? said_output::quiet : said_output::shown);
}

}  // namespace

command_run setup_copy(CLI::App& sub, after_copy then) {
  auto a = std::make_shared<copy_args>();
  sub.add_option("SRC", a->from, "Level file the level comes from")->required();
  sub.add_option("-l,--level", a->level, "Its slot (0-99)")->required();
  sub.add_option("DST", a->to,
                 "Level file it goes to, replaced in place (old file kept as --backup says); "
                 "may be SRC")
      ->required();
  sub.add_option("--to", a->to_level, "Slot in DST (default: the same slot)");
  sub.add_flag("--force", a->force, "Replace a level that the slot in DST holds");
  add_quiet_flag(sub, &a->quiet);
  CLI::Option* backup = add_backup_option(sub, &a->backup);
  return [a, backup, then] {
    // Counted at run time, because during setup nothing has been parsed yet.
    a->backup_given = backup->count();
    return run_copy(*a, then);
  };
}

subcommand copy_command() {
  // The lambda captures nothing, as setup is a plain function pointer.
  return {"copy", "Copy a level, record and stored planes byte for byte, into a slot of a level file",
          [](CLI::App& sub) { return setup_copy(sub, after_copy::keep_source); }};
}

}  // namespace mvlmap
