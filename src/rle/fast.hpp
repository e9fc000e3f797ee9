// The fast codec, written once over a set of block helpers (blocks.hpp)
// and built once per set: the compressor (fast_compress.hpp), the
// checked and the one-pass expander, and the verification that compares a
// stream with a raw plane without expanding it (fast_expand.hpp).
//
// Internal linkage on purpose (see words.hpp); only the tables that
// fast.cpp and fast_avx2.cpp define leave the file.
#pragma once

#include "rle/fast_compress.hpp"
#include "rle/fast_expand.hpp"
#include "rle/variants.hpp"

namespace mavpack {

namespace {

template <class B>
constexpr rle_variant make_variant(const char* name) {
  return {name, compress<B>, expand<B>, expand_one_pass<B>, verify<B>};
}

}  // namespace

}  // namespace mavpack
