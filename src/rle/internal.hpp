// The codec as the library offers it, and the helpers only it and the
// tests need.
#pragma once

#include <cstdint>

#include "mavpack/rle.hpp"

namespace mavpack {

// Writes one run of runlength copies of runvalue (never the tag): a run token
// when the run is longer than two words, literal words otherwise. Returns the
// position after the last word written.
std::uint8_t* write_run(std::uint8_t* dest, std::uint16_t runlength, std::uint16_t runvalue,
                        std::uint16_t rlewtag);

// True exactly when RLEW_Expand of the stream would succeed, without
// writing the expansion: the tokens walked and their lengths added.
bool RLEW_ExpandsTo(const std::uint8_t* source, std::uint16_t c_length, std::uint16_t u_length,
                    std::uint16_t rlewtag);

// The same codec as plain word-at-a-time loops. It is the reference the fast
// functions above are checked against (results and bytes written are
// identical; a verification is an expansion and a compare); nothing else
// should need it.
namespace rle_plain {

bool RLEW_Expand(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t c_length, std::uint16_t u_length,
                 std::uint16_t rlewtag);

bool RLEW_Compress(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t length, std::uint16_t rlewtag,
                   std::uint16_t* newlength);

}  // namespace rle_plain

}  // namespace mavpack
