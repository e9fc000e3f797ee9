#include "app.hpp"

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

#include "commands/commands.hpp"
#include "support/stderr_lines.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

// Every subcommand, in the order of the help text. A new one is one line.
const subcommand subcommands[] = {
    info_command(),       render_command(),      show_command(),     export_command(),    import_command(),
    diff_command(),       merge_command(),       copy_command(),     move_command(),      swap_command(),
    clear_command(),      rename_command(),      replace_command(),  new_command(),       tiled_install_command(),
    tiled_read_command(), tiled_write_command(), textconv_command(), git_setup_command(), find_command(),
    stats_command(),
};

constexpr const char* version_text = "mvlmap 1.01";

}  // namespace

int mvlmap_main(int argc, char** argv) {
  CLI::App app(
      "mvlmap: pictures, a terminal preview, a JSON listing, edits, comparisons and Tiled maps of MAVORN level "
      "files",
      "mvlmap");
  app.set_version_flag("--version", version_text);
  app.require_subcommand(1);
  command_run chosen;
  std::vector<std::pair<CLI::App*, int>> trouble_of;
  for (const subcommand& c : subcommands) {
    CLI::App* sub = app.add_subcommand(c.name, c.description);
    command_run run = c.setup(*sub);
    sub->callback([&chosen, run] { chosen = run; });
    trouble_of.emplace_back(sub, c.trouble_status);
  }
  // The status of a refused command line or an internal error: the chosen
  // subcommand's own, once the parser has seen its name.
  const auto trouble = [&trouble_of] {
    for (const auto& [sub, status] : trouble_of)
      if (sub->parsed()) return status;
    return 1;
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // The parser's messages quote the arguments, which may hold anything.
    std::ostringstream err;
    const int rc = app.exit(e, std::cout, err);
    std::cerr << shown_on_stderr(err.str()) << std::flush;
    return rc == 0 ? 0 : trouble();
  }
  try {
    return chosen ? chosen() : 1;
  } catch (const std::exception& e) {
    // Only the libraries throw (memory, JSON); the subcommands report with
    // results.
    report(std::string("internal error: ") + e.what());
    return trouble();
  }
}

}  // namespace mvlmap
