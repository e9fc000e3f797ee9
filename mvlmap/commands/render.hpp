// mvlmap render: one PNG per level, or every level on one sheet.
#pragma once

#include "app.hpp"

subcommand render_command();
