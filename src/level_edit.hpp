// The edit is public; the tree includes it by this name, with the rewrite
// and the temporary files it is made of.
#pragma once

#include "level_file.hpp"
#include "level_replace.hpp"
#include "mavpack/level_edit.hpp"
#include "tmp_file.hpp"

namespace mavpack {

}  // namespace mavpack
