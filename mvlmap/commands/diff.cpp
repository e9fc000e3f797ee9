/*
 * Turns the diff subcommand's options into a diff_request, has diff_level_files compare the two
 * files and prints the outcome as JSON lines: the differing slots first, then the totals. The
 * option parser fills a shared diff_args, and run_diff parses its "-l" texts into slots before the
 * comparison starts. Problems go through report, apart from the JSON. The exit status is the
 * numeric value of a diff_status.
 */
#include "commands/commands.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "commands/info.hpp"
#include "levels/diff.hpp"
#include "support/progress.hpp"
#include "support/selection.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

struct diff_args {
  diff_request request;
  std::vector<std::string> levels;  // "-l" arguments
};

constexpr int trouble = static_cast<int>(diff_status::trouble);

int run_diff(diff_args& a) {
  std::string err;
  if (!parse_levels(a.levels, &a.request.slots, &err)) {
    report(err);
    return trouble;
  }
  diff_result r;
  {
    // An empty slot list stands for all slots, so the total is then max_levels, not 0. The
    // enclosing block ends the progress display before anything is reported or printed.
    progress shown("diff", a.request.slots.empty() ? max_levels : a.request.slots.size(), "levels");
    r = diff_level_files(a.request, &shown);
  }
  for (const std::string& p : r.problems) report(p);
  if (!r.compared) return trouble;
  for (const slot_diff& d : r.slots) print_json_line(slot_json(d));
  print_json_line(totals_json(r));
  if (std::fflush(stdout) != 0) {
    report("standard output: write error");
    return trouble;
  }
  return static_cast<int>(r.status);
}

}  // namespace

subcommand diff_command() {
  return {"diff",
          "Compare the levels of two level files, one JSON line a differing slot; exit status 0 same, 1 "
          "different, 2 trouble (a bad option too)",
          [](CLI::App& sub) -> command_run {
            // The options keep references into *a and are filled after this lambda has returned;
            // the copy of the pointer in the returned function keeps the arguments alive until the
            // run.
            auto a = std::make_shared<diff_args>();
            sub.add_option("A", a->request.a, "Level file, the old side")->required();
            sub.add_option("B", a->request.b, "Level file, the new side")->required();
            sub.add_option("-l,--level", a->levels, "Level slots (3, 0-9, 1,4,7); repeatable; default all 100");
            sub.add_option("--picture", a->request.picture_dir,
                           "Directory for a PNG of B's level for each differing slot, changed cells framed");
            sub.add_option("--scale", a->request.scale, "Pixels a cell of the pictures, 1 to 32 (default 4)")
                ->check(CLI::Range(1, 32));
            sub.add_option("--max-changes", a->request.max_changes,
                           "Cells listed a plane at most (the count stays whole)")
                ->check(CLI::Validator(
                    [](std::string& v) {
                      // Sees the text before its conversion to a number; an empty result accepts
                      // it. "-1" gives "takes 0 or more, not -1".
                      return v.rfind('-', 0) == 0 ? "takes 0 or more, not " + v : std::string();
                    },
                    "0 or more"));
            sub.add_flag("--stored", a->request.stored,
                         "Report differences in how the levels are stored too (layout, streams, check value)");
            sub.footer(
                "Exit status: 0 when the levels are the same, 1 when they differ, 2 on trouble "
                "(a bad option, a file that cannot be read); unlike mvlmap's other subcommands.");
            return [a] { return run_diff(*a); };
          },
          trouble};
}

}  // namespace mvlmap
