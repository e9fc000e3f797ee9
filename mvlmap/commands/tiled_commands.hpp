// mvlmap tiled-read, tiled-write (what the Tiled extension runs) and
// tiled-install.
#pragma once

#include "app.hpp"

using namespace mavpack;

subcommand tiled_read_command();
subcommand tiled_write_command();
subcommand tiled_install_command();
