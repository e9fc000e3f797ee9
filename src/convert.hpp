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

// `crc` with the size bytes of buff folded into it, as -x computes a level's
// check value: from 0, over the stored bytes of its last plane.
std::uint32_t fold_check_value(std::uint32_t crc, const std::uint8_t* buff, std::uint32_t size);

// Appends in's trailing data, as `from` places it, to out's stream: in the
// kernel where it can, else in large blocks. Reports its own failure.
bool copy_extra(const filehdr& in, filehdr& out, reporter& rep, trailing_from from);

enum class verify_result { ok, expand_failed, compare_failed };

// Whether the newsize bytes of stream expand with tag to exactly the raw
// plane: the verdict of expanding and comparing, found without writing when
// it holds; vbuff (a plane's room) takes the expansion only when it fails,
// to tell which step failed.
verify_result check_compressed_plane(const std::uint8_t* stream, std::uint16_t newsize,
                                          const std::uint8_t* raw, std::uint16_t tag,
                                          std::uint8_t* vbuff);
// check_compressed_plane(), with a failure reported as an expand_failed or
// verify_failed event for the plane of level `slot`: the one rule for
// keeping a freshly compressed plane. True when it reads back.
bool compressed_plane_reads_back(const std::uint8_t* stream, std::uint16_t newsize, const std::uint8_t* raw,
                                 std::uint16_t tag, std::uint8_t* vbuff, int slot, int plane, reporter& rep);

// Converts every used level of in (compress or expand, as settings.mode
// says) onto the end of out's stream, fills out's level records, then
// appends the trailing data when settings.extra. Reports its own failures.
bool process_levels(const filehdr& in, filehdr& out, const convert_settings& settings, reporter& rep);

// The conversion of a locked input: true when the file was skipped (every
// used level in the wanted state already) or converted and put in the
// input's place. On failure the input is as it was and no temporary file is
// left.
bool convert_file(locked_level_file& in, const convert_settings& settings, backup_registry& backups, reporter& rep);

}  // namespace mavpack
