#include "app.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "info.hpp"
#include "render.hpp"
#include "show.hpp"
#include "tiled_commands.hpp"

namespace {

// Every subcommand, in the order of the help text. A new one is one line.
const subcommand subcommands[] = {
    info_command(),
    render_command(),
    show_command(),
    export_command(),
    import_command(),
};

constexpr const char* version_text = "mvlmap 1.01";

}  // namespace

void report(const std::string& message) { std::fprintf(stderr, "mvlmap: %s\n", message.c_str()); }

int mvlmap_main(int argc, char** argv) {
  CLI::App app("mvlmap: pictures, a terminal preview, a JSON listing and Tiled maps of MAVORN level files",
               "mvlmap");
  app.set_version_flag("--version", version_text);
  app.require_subcommand(1);
  command_run chosen;
  for (const subcommand& c : subcommands) {
    CLI::App* sub = app.add_subcommand(c.name, c.description);
    command_run run = c.setup(*sub);
    sub->callback([&chosen, run] { chosen = run; });
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 1;
  }
  try {
    return chosen ? chosen() : 1;
  } catch (const std::exception& e) {
    // Only the libraries throw (memory, JSON); the subcommands report with
    // results.
    report(std::string("internal error: ") + e.what());
    return 1;
  }
}
