// The fast codec on the machine's baseline vector unit: SSE2 on x86, the
// portable helpers elsewhere. RLE_PORTABLE builds the portable variant on
// x86 too, for the tests.
#include "rle_fast.hpp"

#if defined(RLE_PORTABLE) || !defined(__SSE2__)
const rle_variant rle_variant_portable = make_variant<portable_blocks>("portable");
#else
const rle_variant rle_variant_sse2 = make_variant<sse2_blocks>("sse2");
#endif
