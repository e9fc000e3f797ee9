// The read-only level file is public; the tree includes it by this name,
// with the header record it is read into.
#pragma once

#include "mavpack/level_file.hpp"
#include "mvlfiles.hpp"
