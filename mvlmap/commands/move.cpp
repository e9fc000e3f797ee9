/*
 * Builds the move subcommand from setup_copy(), where after_copy::clear_source asks for the source
 * slot to be cleared.
 */
#include "commands/commands.hpp"

using namespace mavpack;

namespace mvlmap {

subcommand move_command() {
  return {"move", "Move a level into a slot of the same or another level file (a copy, then a clear of its slot)",
          [](CLI::App& sub) { return setup_copy(sub, after_copy::clear_source); }};
}

}  // namespace mvlmap
