// RLEW: run-length coding on little-endian 16-bit words, with a tag word
// that introduces every run token (tag, count, value).
#pragma once

#include <cstdint>

#include "mavpack/export.hpp"

namespace mavpack {

// Expands the c_length bytes of source into dest. Succeeds (true) only when
// the stream expands to exactly u_length bytes; otherwise dest is untouched.
MAVPACK_API bool RLEW_Expand(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t c_length,
                             std::uint16_t u_length, std::uint16_t rlewtag);

// Expands like RLEW_Expand, in one pass over the stream: faster, but on
// failure the first u_length bytes of dest are undefined (nothing past them
// is written). For a destination that is thrown away on failure.
MAVPACK_API bool RLEW_ExpandOnePass(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t c_length,
                                    std::uint16_t u_length, std::uint16_t rlewtag);

// True exactly when RLEW_Expand of the stream would succeed and give the
// u_length bytes of raw. Writes nothing.
MAVPACK_API bool RLEW_Verify(const std::uint8_t* source, std::uint16_t c_length, const std::uint8_t* raw,
                             std::uint16_t u_length, std::uint16_t rlewtag);

// Compresses length bytes of source into dest (room for length bytes) in the
// canonical form. Fails when the stream would not be shorter than the input;
// *newlength is 0 then and dest holds no usable stream.
MAVPACK_API bool RLEW_Compress(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t length,
                               std::uint16_t rlewtag, std::uint16_t* newlength);

}  // namespace mavpack
