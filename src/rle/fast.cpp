// The fast codec on the portable helpers, and on the machine's baseline
// vector unit (SSE2) on x86.
#include "rle/fast.hpp"

namespace mavpack {

const rle_variant rle_variant_portable = make_variant<portable_blocks>("portable");
#if defined(__SSE2__)
const rle_variant rle_variant_sse2 = make_variant<sse2_blocks>("sse2");
#endif

}  // namespace mavpack
