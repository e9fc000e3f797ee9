// The fast codec on AVX2. Only this file is built with -mavx2; rle.cpp
// calls it only when the CPU has AVX2.
#include "rle/fast.hpp"

#if !defined(__AVX2__)
#error "fast_avx2.cpp must be built with -mavx2"
#endif

namespace mavpack {

const rle_variant rle_variant_avx2 = make_variant<avx2_blocks>("avx2");

}  // namespace mavpack
