// mvlmap import: a Tiled map back into its slot of the level file.
#pragma once

#include "app.hpp"

subcommand import_command();
