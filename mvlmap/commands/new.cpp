/*
 * Sets up the new subcommand, whose returned callback hands the parsed request to
 * make_level_file() and reports the result.
 */
#include <CLI/CLI.hpp>

#include <memory>

#include "commands/commands.hpp"

using namespace mavpack;

namespace mvlmap {

subcommand new_command() {
  return {"new", "Make a level file without levels (refused when the file exists)",
          [](CLI::App& sub) -> command_run {
            // Shared, since CLI11 writes into it during parsing, after this setup has returned.
            auto r = std::make_shared<new_file_request>();
            sub.add_option("FILE", r->file, "The new level file")->required();
            return [r] { return report_result(make_level_file(*r)); };
          }};
}

}  // namespace mvlmap
