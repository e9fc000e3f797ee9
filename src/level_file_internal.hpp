// The read-only level file is public; the tree includes it by this name,
// with the header record it is read into.
#pragma once

#include "mavpack/level_file.hpp"
#include "mvlfiles_internal.hpp"

namespace mavpack {

// Where the trailing data of a file of file_size bytes stands: after the
// plane that starts last, and never inside the header, so that a file
// without a used level has none but what follows its header. mavpack's
// listing and conversion keep their own rule (last_mvl_byte).
byte_extent trailing_extent(const mvl_header& hdr, std::uint64_t file_size);

}  // namespace mavpack
