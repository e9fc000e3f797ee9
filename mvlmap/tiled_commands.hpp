// mvlmap export and import: one level as a Tiled map, and a map back into
// its slot of the level file.
#pragma once

#include "app.hpp"

subcommand export_command();
subcommand import_command();
