// Conversion of the levels of an open input file into an output stream:
// the plane operations, the level loop and the copy of the trailing data,
// and the conversion of a whole file in its own place.
#pragma once

#include <cstdint>
#include <string>

#include "mvlfiles_internal.hpp"
#include "mavpack/report.hpp"

namespace mavpack {

class backup_registry;
class locked_level_file;

enum class convert_mode { compress, decompress };

// What a conversion does besides its mode.
struct convert_settings {
  convert_mode mode = convert_mode::compress;
  bool crc = false;   // give each level the check value of its last plane
  bool extra = true;  // copy the data after the levels
};

// Converts every used level of in (compress or expand, as settings.mode
// says) onto the end of out's stream, fills out's level records, then
// appends the trailing data when settings.extra. Reports its own failures.
bool process_levels(const filehdr& in, filehdr& out, const convert_settings& settings, reporter& rep);

// The conversion of a locked input: true when the file was skipped (every
// used level in the wanted state already) or converted and put in the
// input's place. On failure the input is as it was and no temporary file is
// left.
bool convert_file(locked_level_file& in, const convert_settings& settings, backup_registry& backups,
                  reporter& rep);

}  // namespace mavpack
