// mvlmap export: one level as a Tiled map.
#pragma once

#include "app.hpp"

subcommand export_command();
