// mvlmap info: one JSON document per level file.
#pragma once

#include "app.hpp"

subcommand info_command();
