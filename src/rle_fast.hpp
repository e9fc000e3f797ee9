// The fast codec, written once over a set of block helpers (rle_blocks.hpp)
// and built once per set: the compressor (rle_fast_compress.hpp), the
// checked and the one-pass expander, and the verification that compares a
// stream with a raw plane without expanding it (rle_fast_expand.hpp).
//
// Internal linkage on purpose (see rle_words.hpp); only the tables that
// rle_fast.cpp and rle_fast_avx2.cpp define leave the file.
#pragma once

#include "rle_fast_compress.hpp"
#include "rle_fast_expand.hpp"
#include "rle_variants.hpp"

namespace mavpack {

namespace {

template <class B>
constexpr rle_variant make_variant(const char* name) {
  return {name, compress<B>, expand<B>, expand_one_pass<B>, verify<B>};
}

}  // namespace

}  // namespace mavpack
