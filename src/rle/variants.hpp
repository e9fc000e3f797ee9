// The codec's interchangeable implementations, for the dispatch in rle.cpp,
// the tests and the benchmarks. Everything else calls the functions of
// rle.hpp.
#pragma once

#include <cstdint>

// The build adds the AVX2 variant on x86-64.
#if defined(__x86_64__)
#define RLE_HAVE_AVX2 1
#else
#define RLE_HAVE_AVX2 0
#endif

namespace mavpack {

struct rle_variant {
  const char* name;
  bool (*compress)(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t length, std::uint16_t rlewtag,
                   std::uint16_t* newlength);
  // Nothing written on failure.
  bool (*expand)(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t c_length, std::uint16_t u_length,
                 std::uint16_t rlewtag);
  // One pass; on failure the first u_length bytes of dest are undefined.
  bool (*expand_one_pass)(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t c_length,
                          std::uint16_t u_length, std::uint16_t rlewtag);
  // Whether expand would succeed and give exactly the u_length bytes of raw.
  bool (*verify)(const std::uint8_t* source, std::uint16_t c_length, const std::uint8_t* raw,
                 std::uint16_t u_length, std::uint16_t rlewtag);
};

// The portable variant is in every build; SSE2 on x86, and AVX2 on x86-64
// when the build adds it.
extern const rle_variant rle_variant_portable;
extern const rle_variant rle_variant_sse2;
extern const rle_variant rle_variant_avx2;

// Every variant the library holds, the fastest last, and whether this CPU
// runs it: the one list that the dispatch, the tests, the fuzz targets and
// the benchmarks go through.
struct rle_known_variant {
  const rle_variant* variant;
  bool runs_here;
};
struct rle_variant_list {
  const rle_known_variant* begin() const { return entries; }
  const rle_known_variant* end() const { return entries + count; }
  rle_known_variant entries[3];
  int count;
};
const rle_variant_list& rle_variants();

// The variant the public functions use, the fastest runnable one, picked
// once.
const rle_variant& rle_chosen_variant();

// The word-by-word compressor from `in` on, with no run open and the stream
// so far ending at `out`; the fast compressors finish with it. Returns the
// end of the stream, or nullptr when a write would reach `length` bytes.
std::uint8_t* rle_compress_words(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* dest,
                                 std::uint8_t* out, std::uint16_t length, std::uint16_t rlewtag);

}  // namespace mavpack
