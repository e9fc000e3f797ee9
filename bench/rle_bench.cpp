// RLEW codec speed on 32 KB planes: compress, expand, and the verify path
// (compress, expand the result, compare). Each benchmark rotates through 512
// different planes so the branch predictor cannot learn one of them.
#include "rle.hpp"

#include "levelgen.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint16_t tag = 0xABCD;
constexpr std::size_t plane_bytes = levelgen::plane_bytes;
constexpr int plane_count = 512;

using bytes = std::vector<std::uint8_t>;

struct plane_set {
  std::vector<bytes> planes;
  std::vector<bytes> streams;  // what expand reads, one per plane
};

// The stream for a plane that does not compress: the canonical encoding,
// which is at least as long as the plane. Only the expand benchmark uses it.
bytes encode_anyway(const bytes& plane) {
  bytes s;
  auto put = [&](std::uint16_t w) {
    s.push_back(static_cast<std::uint8_t>(w & 0xFF));
    s.push_back(static_cast<std::uint8_t>(w >> 8));
  };
  const std::size_t n = plane.size() / 2;
  auto word = [&](std::size_t k) { return static_cast<std::uint16_t>(plane[2 * k] | (plane[2 * k + 1] << 8)); };
  for (std::size_t k = 0; k < n;) {
    std::size_t e = k + 1;
    while (e < n && word(e) == word(k)) ++e;
    if (word(k) == tag) {
      for (; k < e; ++k) put(tag), put(1), put(tag);
    } else if (e - k > 2) {
      put(tag), put(static_cast<std::uint16_t>(e - k)), put(word(k));
    } else {
      for (std::size_t j = k; j < e; ++j) put(word(k));
    }
    k = e;
  }
  return s;
}

plane_set make_set(levelgen::plane_kind kind) {
  plane_set set;
  bytes packed(plane_bytes);
  for (int k = 0; k < plane_count; ++k) {
    bytes plane(plane_bytes);
    // Map planes: 171 levels of three planes each (walls, objects, info).
    levelgen::make_plane(kind, static_cast<std::uint32_t>(1 + k / 3), 0, k % 3, plane.data());
    std::uint16_t len = 0;
    if (RLEW_Compress(plane.data(), packed.data(), static_cast<std::uint16_t>(plane_bytes), tag, &len)) {
      set.streams.emplace_back(packed.begin(), packed.begin() + len);
    } else {
      set.streams.push_back(encode_anyway(plane));
    }
    set.planes.push_back(std::move(plane));
  }
  return set;
}

const plane_set& planes_of(levelgen::plane_kind kind) {
  static const plane_set map = make_set(levelgen::plane_kind::map);
  static const plane_set noise = make_set(levelgen::plane_kind::noise);
  static const plane_set empty = make_set(levelgen::plane_kind::empty);
  return kind == levelgen::plane_kind::map ? map : kind == levelgen::plane_kind::noise ? noise : empty;
}

void compress(benchmark::State& state, levelgen::plane_kind kind) {
  const plane_set& set = planes_of(kind);
  bytes out(plane_bytes);
  std::size_t k = 0;
  for (auto _ : state) {
    std::uint16_t len = 0;
    const bool ok = RLEW_Compress(set.planes[k].data(), out.data(), static_cast<std::uint16_t>(plane_bytes), tag, &len);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(len);
    benchmark::ClobberMemory();
    k = (k + 1) % plane_count;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(plane_bytes));
}

void expand(benchmark::State& state, levelgen::plane_kind kind) {
  const plane_set& set = planes_of(kind);
  bytes out(plane_bytes);
  std::size_t k = 0;
  for (auto _ : state) {
    const bytes& s = set.streams[k];
    const bool ok = RLEW_Expand(s.data(), out.data(), static_cast<std::uint16_t>(s.size()),
                                static_cast<std::uint16_t>(plane_bytes), tag);
    if (!ok) {
      state.SkipWithError("stream did not expand");
      break;
    }
    benchmark::ClobberMemory();
    k = (k + 1) % plane_count;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(plane_bytes));
}

// What a conversion does to decide how to store a plane: compress, and keep
// the stream only if it expands back to the plane.
void verify(benchmark::State& state, levelgen::plane_kind kind) {
  const plane_set& set = planes_of(kind);
  bytes packed(plane_bytes), back(plane_bytes);
  std::size_t k = 0;
  for (auto _ : state) {
    const bytes& plane = set.planes[k];
    std::uint16_t len = 0;
    bool keep = RLEW_Compress(plane.data(), packed.data(), static_cast<std::uint16_t>(plane_bytes), tag, &len);
    if (keep) {
      keep = RLEW_Expand(packed.data(), back.data(), len, static_cast<std::uint16_t>(plane_bytes), tag) &&
             std::memcmp(back.data(), plane.data(), plane_bytes) == 0;
    }
    benchmark::DoNotOptimize(keep);
    benchmark::ClobberMemory();
    k = (k + 1) % plane_count;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(plane_bytes));
}

using levelgen::plane_kind;
BENCHMARK_CAPTURE(compress, map, plane_kind::map);
BENCHMARK_CAPTURE(compress, noise, plane_kind::noise);
BENCHMARK_CAPTURE(compress, zero, plane_kind::empty);
BENCHMARK_CAPTURE(expand, map, plane_kind::map);
BENCHMARK_CAPTURE(expand, noise, plane_kind::noise);
BENCHMARK_CAPTURE(expand, zero, plane_kind::empty);
BENCHMARK_CAPTURE(verify, map, plane_kind::map);
BENCHMARK_CAPTURE(verify, noise, plane_kind::noise);
BENCHMARK_CAPTURE(verify, zero, plane_kind::empty);

}  // namespace

BENCHMARK_MAIN();
