// The edit is public; the tree includes it by this name, with the rewrite
// it is made of.
#pragma once

#include "level_file_internal.hpp"
#include "level_replace_internal.hpp"
#include "mavpack/level_edit.hpp"

namespace mavpack {}  // namespace mavpack
