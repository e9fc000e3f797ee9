// RLEW codec speed on 32 KB planes: compress, expand (checked and one-pass),
// verify (the fused check, and expand + compare as before it), and the
// whole path of a compressed plane (compress, then the fused check). Each
// benchmark rotates through 512 different planes so the branch predictor
// cannot learn one of them. Every variant this CPU runs is measured; the
// names without a variant are the public functions.
#include "rle/internal.hpp"
#include "rle/variants.hpp"

#include "levelgen.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace mavpack;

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

using levelgen::plane_kind;

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(plane_bytes));
}

void compress(benchmark::State& state, const rle_variant& v, plane_kind kind) {
  const plane_set& set = planes_of(kind);
  bytes out(plane_bytes);
  std::size_t k = 0;
  for (auto _ : state) {
    std::uint16_t len = 0;
    const bool ok =
        v.compress(set.planes[k].data(), out.data(), static_cast<std::uint16_t>(plane_bytes), tag, &len);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(len);
    benchmark::ClobberMemory();
    k = (k + 1) % plane_count;
  }
  set_bytes(state);
}

template <bool one_pass>
void expand(benchmark::State& state, const rle_variant& v, plane_kind kind) {
  const plane_set& set = planes_of(kind);
  bytes out(plane_bytes);
  std::size_t k = 0;
  for (auto _ : state) {
    const bytes& s = set.streams[k];
    const bool ok =
        (one_pass ? v.expand_one_pass : v.expand)(s.data(), out.data(), static_cast<std::uint16_t>(s.size()),
                                                  static_cast<std::uint16_t>(plane_bytes), tag);
    if (!ok) {
      state.SkipWithError("stream did not expand");
      break;
    }
    benchmark::ClobberMemory();
    k = (k + 1) % plane_count;
  }
  set_bytes(state);
}

// The check of a fresh stream alone: fused, or expand + compare.
template <bool fused>
void verify(benchmark::State& state, const rle_variant& v, plane_kind kind) {
  const plane_set& set = planes_of(kind);
  bytes back(plane_bytes);
  std::size_t k = 0;
  for (auto _ : state) {
    const bytes& s = set.streams[k];
    const bytes& plane = set.planes[k];
    const auto c_length = static_cast<std::uint16_t>(s.size());
    const auto u_length = static_cast<std::uint16_t>(plane_bytes);
    const bool same = fused ? v.verify(s.data(), c_length, plane.data(), u_length, tag)
                            : v.expand(s.data(), back.data(), c_length, u_length, tag) &&
                                  std::memcmp(back.data(), plane.data(), plane_bytes) == 0;
    if (!same) {
      state.SkipWithError("stream did not verify");
      break;
    }
    benchmark::ClobberMemory();
    k = (k + 1) % plane_count;
  }
  set_bytes(state);
}

// What a conversion does to decide how to store a plane: compress, and keep
// the stream only if it verifies.
void compress_verify(benchmark::State& state, const rle_variant& v, plane_kind kind) {
  const plane_set& set = planes_of(kind);
  bytes packed(plane_bytes);
  std::size_t k = 0;
  for (auto _ : state) {
    const bytes& plane = set.planes[k];
    std::uint16_t len = 0;
    bool keep = v.compress(plane.data(), packed.data(), static_cast<std::uint16_t>(plane_bytes), tag, &len);
    if (keep) keep = v.verify(packed.data(), len, plane.data(), static_cast<std::uint16_t>(plane_bytes), tag);
    benchmark::DoNotOptimize(keep);
    benchmark::ClobberMemory();
    k = (k + 1) % plane_count;
  }
  set_bytes(state);
}

const rle_variant public_functions{"", RLEW_Compress, RLEW_Expand, RLEW_ExpandOnePass, RLEW_Verify};

std::vector<const rle_variant*> variants() {
  std::vector<const rle_variant*> v{&public_functions};
  for (const rle_known_variant& k : rle_variants())
    if (k.runs_here) v.push_back(k.variant);
  return v;
}

void register_all() {
  using fn = void (*)(benchmark::State&, const rle_variant&, plane_kind);
  const struct {
    const char* name;
    fn run;
  } kinds_of_work[] = {
      {"compress", compress},   {"expand", expand<false>},         {"expand_one_pass", expand<true>},
      {"verify", verify<true>}, {"expand_compare", verify<false>}, {"compress_verify", compress_verify},
  };
  const struct {
    const char* name;
    plane_kind kind;
  } kinds_of_plane[] = {{"map", plane_kind::map}, {"noise", plane_kind::noise}, {"zero", plane_kind::empty}};
  for (const rle_variant* v : variants())
    for (const auto& work : kinds_of_work)
      for (const auto& plane : kinds_of_plane) {
        std::string name = std::string(work.name) + "/" + plane.name;
        if (*v->name != '\0') name += std::string("/") + v->name;
        const fn run = work.run;
        const plane_kind kind = plane.kind;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [run, v, kind](benchmark::State& state) { run(state, *v, kind); });
      }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
