// Bytes that come from a file or the command line, as they may be shown.
#pragma once

#include <string>
#include <string_view>

#include "mavpack/export.hpp"

namespace mavpack {

// With escape (the caller's stream is a terminal), control bytes (C0 but
// tab and line feed, DEL, and 0x80..0x9F) come out as \xHH, so that a
// hostile name cannot drive the terminal; otherwise the bytes pass unchanged.
MAVPACK_API std::string shown(std::string_view text, bool escape);

}  // namespace mavpack
