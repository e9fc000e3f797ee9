// mvlmap diff: what differs between the levels of two level files, as
// JSON lines. Its exit status is diff's: 0 same, 1 different, 2 trouble.
#pragma once

#include "app.hpp"

subcommand diff_command();
