// RLEW codec: the public functions, which hand over to the fastest variant
// this CPU runs, and the codec written word by word (rle_plain), which every
// variant is checked against.
#include "rle/internal.hpp"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rle/variants.hpp"
#include "rle/words.hpp"

// A C header: g++ takes its _Bool, clang++ does not, and then asks the
// processor itself.
#if defined(__x86_64__) && defined(__has_include) && !defined(__clang__)
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#endif
#endif

namespace mavpack {

namespace {

using std::size_t;
using std::uint16_t;
using std::uint32_t;
using std::uint8_t;

// Bytes the stream expands to. Counts are added at full width: a count of
// 0x8000 or more alone takes the total past anything a 16-bit length holds.
uint32_t size_expanded(const uint8_t* source, uint16_t c_length, uint16_t rlewtag) {
  if (c_length % 2 != 0) return incomplete_stream;
  const uint8_t* const end = source + c_length;
  uint32_t total = 0;
  for (const uint8_t* p = source; p < end;) {
    if (getword(p) != rlewtag) {
      total += 2;
      p += 2;
      continue;
    }
    if (end - p < 6) return incomplete_stream;
    total += 2u * getword(p + 2);
    p += 6;  // the value word is not needed for the size
  }
  return total;
}

}  // namespace

std::uint8_t* rle_compress_words(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* dest,
                                 std::uint8_t* out, std::uint16_t length, std::uint16_t rlewtag) {
  // Before every write: the stream, with it, must stay shorter than length.
  const auto fits = [&](size_t bytes) { return static_cast<size_t>(out - dest) + bytes < length; };
  bool run_open = false;
  uint16_t runvalue = 0;
  size_t runlength = 0;
  while (in < end) {
    const uint16_t value = getword(in);
    if (!run_open) {
      if (value == rlewtag) {
        if (!fits(6)) return nullptr;
        put_tag_token(out, rlewtag);
        out += 6;
      } else {
        runvalue = value;
        runlength = 1;
        run_open = true;
      }
      in += 2;
    } else if (value == runvalue) {
      ++runlength;
      in += 2;
    } else {
      if (!fits(run_bytes(runlength))) return nullptr;
      out = put_run(out, runlength, runvalue, rlewtag);
      run_open = false;  // this word is looked at again, with no run open
    }
  }
  if (run_open) {
    if (!fits(run_bytes(runlength))) return nullptr;
    out = put_run(out, runlength, runvalue, rlewtag);
  }
  return out;
}

#if RLE_HAVE_AVX2
namespace {
// The C library has asked the processor already; asking it again costs a
// trap to the hypervisor per question on a virtual machine.
bool cpu_has_avx2() {
#if defined(CPU_FEATURE_ACTIVE)
  return CPU_FEATURE_ACTIVE(AVX2);
#else
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#endif
}
}  // namespace
#endif

const rle_variant_list& rle_variants() {
  static const rle_variant_list list = [] {
    rle_variant_list l{};
    l.entries[l.count++] = {&rle_variant_portable, true};
#if defined(__SSE2__)
    l.entries[l.count++] = {&rle_variant_sse2, true};
#endif
#if RLE_HAVE_AVX2
    l.entries[l.count++] = {&rle_variant_avx2, cpu_has_avx2()};
#endif
    return l;
  }();
  return list;
}

const rle_variant& rle_chosen_variant() {
  static const rle_variant* const chosen = [] {
    const rle_variant* fastest = nullptr;
    for (const rle_known_variant& k : rle_variants())
      if (k.runs_here) fastest = k.variant;
    return fastest;
  }();
  return *chosen;
}

std::uint8_t* write_run(std::uint8_t* dest, std::uint16_t runlength, std::uint16_t runvalue,
                        std::uint16_t rlewtag) {
  return put_run(dest, runlength, runvalue, rlewtag);
}

bool RLEW_Expand(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t c_length, std::uint16_t u_length,
                 std::uint16_t rlewtag) {
  return rle_chosen_variant().expand(source, dest, c_length, u_length, rlewtag);
}

bool RLEW_ExpandOnePass(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t c_length,
                        std::uint16_t u_length, std::uint16_t rlewtag) {
  return rle_chosen_variant().expand_one_pass(source, dest, c_length, u_length, rlewtag);
}

// Every word but a token's three is a literal word of the expansion, so
// only the tokens are looked at: the tag words of a block found at once,
// those inside a token (its count or value) passed over.
bool RLEW_ExpandsTo(const std::uint8_t* source, std::uint16_t c_length, std::uint16_t u_length,
                    std::uint16_t rlewtag) {
  if (c_length % 2 != 0) return false;
  uint32_t total = c_length;
  size_t next = 0;  // where the next token may start
  auto token = [&](size_t q) {
    if (c_length - q < 6) return false;
    total += 2u * getword(source + q + 2) - 6;
    next = q + 6;
    return true;
  };
  size_t block = 0;
#if defined(__SSE2__)
  const __m128i tags = _mm_set1_epi16(static_cast<short>(rlewtag));
  for (; c_length - block >= 64; block += 64) {
    std::uint64_t at = 0;  // a bit a byte: the first byte of each tag word
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + block + 16 * k));
      at |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, tags))))
            << (16 * k);
    }
    for (at &= 0x5555555555555555ull; at != 0; at &= at - 1) {
      const size_t q = block + static_cast<size_t>(__builtin_ctzll(at));
      if (q >= next && !token(q)) return false;
    }
  }
#endif
  for (size_t q = next > block ? next : block; q < c_length;) {
    if (getword(source + q) != rlewtag) {
      q += 2;
    } else {
      if (!token(q)) return false;
      q = next;
    }
  }
  return total == u_length;
}

bool RLEW_Verify(const std::uint8_t* source, std::uint16_t c_length, const std::uint8_t* raw,
                 std::uint16_t u_length, std::uint16_t rlewtag) {
  return rle_chosen_variant().verify(source, c_length, raw, u_length, rlewtag);
}

bool RLEW_Compress(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t length, std::uint16_t rlewtag,
                   std::uint16_t* newlength) {
  return rle_chosen_variant().compress(source, dest, length, rlewtag, newlength);
}

namespace rle_plain {

bool RLEW_Expand(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t c_length, std::uint16_t u_length,
                 std::uint16_t rlewtag) {
  if (size_expanded(source, c_length, rlewtag) != u_length) return false;
  const uint8_t* const end = source + c_length;
  for (const uint8_t* p = source; p < end;) {
    const uint16_t value = getword(p);
    if (value != rlewtag) {
      putword(dest, value);
      dest += 2;
      p += 2;
      continue;
    }
    const uint16_t count = getword(p + 2);
    const uint16_t runvalue = getword(p + 4);
    p += 6;
    for (uint16_t k = 0; k < count; ++k, dest += 2) putword(dest, runvalue);
  }
  return true;
}

bool RLEW_Compress(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t length, std::uint16_t rlewtag,
                   std::uint16_t* newlength) {
  *newlength = 0;
  if (length % 2 != 0) return false;
  uint8_t* const out = rle_compress_words(source, source + length, dest, dest, length, rlewtag);
  if (out == nullptr) return false;
  *newlength = static_cast<uint16_t>(out - dest);
  return true;
}

}  // namespace rle_plain

}  // namespace mavpack
