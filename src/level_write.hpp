// What a conversion and an edit share in writing the levels of a new file:
// a level's check value, the rule for keeping a freshly compressed plane
// (it must read back), and the copy of the trailing data.
#pragma once

#include <cstdint>
#include <vector>

#include "mavpack/report.hpp"
#include "level_file_internal.hpp"
#include "mvlfiles_internal.hpp"

namespace mavpack {

// `crc` with the size bytes of buff folded into it, as -x computes a level's
// check value: from 0, over the stored bytes of its last plane.
std::uint32_t fold_check_value(std::uint32_t crc, const std::uint8_t* buff, std::uint32_t size);

// Appends in's trailing data, as `from` places it, to out's stream: in the
// kernel where it can, else in large blocks. Reports its own failure.
bool copy_extra(const filehdr& in, filehdr& out, reporter& rep, trailing_from from);
// Appends other trailing data to out's stream.
bool write_extra(const std::vector<std::uint8_t>& data, filehdr& out, reporter& rep);

enum class verify_result { ok, expand_failed, compare_failed };

// Whether the newsize bytes of stream expand with tag to exactly the raw
// plane: the verdict of expanding and comparing, found without writing when
// it holds; vbuff (a plane's room) takes the expansion only when it fails,
// to tell which step failed.
verify_result check_compressed_plane(const std::uint8_t* stream, std::uint16_t newsize, const std::uint8_t* raw,
                                     std::uint16_t tag, std::uint8_t* vbuff);
// check_compressed_plane(), with a failure reported as an expand_failed or
// verify_failed event for the plane of level `slot`: the one rule for
// keeping a freshly compressed plane. True when it reads back.
bool compressed_plane_reads_back(const std::uint8_t* stream, std::uint16_t newsize, const std::uint8_t* raw,
                                 std::uint16_t tag, std::uint8_t* vbuff, int slot, int plane, reporter& rep);

}  // namespace mavpack
