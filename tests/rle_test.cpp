// RLEW codec: exact streams for known planes, the length limit, the
// expander's refusals, and every fast variant (the one the public functions
// pick and each one this CPU runs) against the word-by-word codec.
#include "rle/internal.hpp"
#include "rle/variants.hpp"

#include "levelgen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace mavpack;

namespace {

using words = std::vector<std::uint16_t>;
using bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t tag = 0xBEEF;
constexpr std::uint8_t untouched = 0xA5;  // fill for output areas
constexpr std::size_t guard = 32;         // bytes past the output bound that must stay untouched

bytes to_bytes(const words& w) {
  bytes b;
  for (std::uint16_t v : w) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return b;
}

words to_words(const std::uint8_t* p, std::size_t n) {
  words w;
  for (std::size_t k = 0; k + 1 < n; k += 2) w.push_back(static_cast<std::uint16_t>(p[k] | (p[k + 1] << 8)));
  return w;
}

words repeat(std::uint16_t v, std::size_t n) { return words(n, v); }

words cat(std::initializer_list<words> parts) {
  words all;
  for (const words& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Words with no two equal neighbours and no tag.
words distinct(std::size_t n, std::uint16_t first = 0x1000) {
  words w(n);
  for (std::size_t k = 0; k < n; ++k) w[k] = static_cast<std::uint16_t>(first + k);
  return w;
}

struct codec {
  const char* name;
  bool (*compress)(const std::uint8_t*, std::uint8_t*, std::uint16_t, std::uint16_t, std::uint16_t*);
  bool (*expand)(const std::uint8_t*, std::uint8_t*, std::uint16_t, std::uint16_t, std::uint16_t);
};

void PrintTo(const codec& c, std::ostream* os) { *os << c.name; }

const codec fast{"fast", RLEW_Compress, RLEW_Expand};
const codec plain{"plain", rle_plain::RLEW_Compress, rle_plain::RLEW_Expand};

// Every variant this CPU can run, whichever the public functions chose.
std::vector<const rle_variant*> runnable_variants() {
  std::vector<const rle_variant*> v;
  for (const rle_known_variant& k : rle_variants())
    if (k.runs_here) v.push_back(k.variant);
  return v;
}

std::vector<codec> all_codecs() {
  std::vector<codec> c{fast, plain};
  for (const rle_variant* v : runnable_variants()) c.push_back({v->name, v->compress, v->expand});
  return c;
}

struct compressed {
  bool ok = false;
  std::uint16_t newlength = 0xFFFF;
  bytes area;  // the whole output area, then the guard bytes
  bytes stream() const { return bytes(area.begin(), area.begin() + newlength); }
};

// The source sits in an exactly sized heap buffer, so ASan builds catch reads
// past the input; writes past the bound land in guard bytes the tests check.
compressed compress_with(const codec& c, const bytes& in, std::uint16_t rlewtag = tag) {
  const auto length = static_cast<std::uint16_t>(in.size());
  std::vector<std::uint8_t> src(in);
  compressed r;
  r.area.assign(in.size() + guard, untouched);
  r.ok = c.compress(src.data(), r.area.data(), length, rlewtag, &r.newlength);
  return r;
}

struct expanded {
  bool ok = false;
  bytes area;  // u_length bytes, then the guard bytes
};

expanded expand_with(const codec& c, const bytes& stream, std::uint16_t u_length, std::uint16_t rlewtag = tag) {
  std::vector<std::uint8_t> src(stream);
  expanded r;
  r.area.assign(std::size_t{u_length} + guard, untouched);
  r.ok = c.expand(src.data(), r.area.data(), static_cast<std::uint16_t>(stream.size()), u_length, rlewtag);
  return r;
}

bool all_untouched(const bytes& b, std::size_t from = 0) {
  for (std::size_t k = from; k < b.size(); ++k)
    if (b[k] != untouched) return false;
  return true;
}

class RlewCodec : public testing::TestWithParam<codec> {};

INSTANTIATE_TEST_SUITE_P(All, RlewCodec, testing::ValuesIn(all_codecs()),
                         [](const testing::TestParamInfo<codec>& i) { return std::string(i.param.name); });

// Each stretch sits between runs of zero words, so the words next to it
// differ from its ends, as in a longer plane.
struct stretch_case {
  const char* what;
  words in;
  words out;
};

TEST_P(RlewCodec, CompressesStretchesCanonically) {
  const words zeros = repeat(0, 20);
  const words zero_token{tag, 20, 0};
  const stretch_case cases[] = {
      {"run of five", repeat(1, 5), {tag, 5, 1}},
      {"pair stays literal", {7, 7}, {7, 7}},
      {"run of exactly three", repeat(2, 3), {tag, 3, 2}},
      {"tag between literals", {3, tag, 3}, {3, tag, 1, tag, 3}},
      {"two tags, one token each", {tag, tag}, {tag, 1, tag, tag, 1, tag}},
      {"tag ends a run", {4, 4, 4, tag, 6}, {tag, 3, 4, tag, 1, tag, 6}},
      {"run then pair then literal", {5, 5, 5, 9, 9, 2}, {tag, 3, 5, 9, 9, 2}},
      {"single literals", {1, 2, 1, 2}, {1, 2, 1, 2}},
      {"run of tags is not one token", repeat(tag, 3), {tag, 1, tag, tag, 1, tag, tag, 1, tag}},
      {"words with the tag's bytes swapped are literals", {0xEFBE, 0xBE00, 0x00EF}, {0xEFBE, 0xBE00, 0x00EF}},
      {"run longer than a block", repeat(0x1234, 40), {tag, 40, 0x1234}},
  };
  for (const stretch_case& c : cases) {
    SCOPED_TRACE(c.what);
    const bytes in = to_bytes(cat({zeros, c.in, zeros}));
    const compressed r = compress_with(GetParam(), in);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(to_words(r.area.data(), r.newlength), cat({zero_token, c.out, zero_token}));
    EXPECT_TRUE(all_untouched(r.area, r.newlength));

    const expanded back = expand_with(GetParam(), r.stream(), static_cast<std::uint16_t>(in.size()));
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(bytes(back.area.begin(), back.area.begin() + static_cast<std::ptrdiff_t>(in.size())), in);
    EXPECT_TRUE(all_untouched(back.area, in.size()));
  }
}

TEST_P(RlewCodec, StreamBytesAreLittleEndian) {
  const compressed r = compress_with(GetParam(), to_bytes(cat({repeat(1, 5), {2}})));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.stream(), (bytes{0xEF, 0xBE, 0x05, 0x00, 0x01, 0x00, 0x02, 0x00}));
}

// Plane-sized inputs around the limit: every word outside the named runs is
// a literal, so the stream length is known in advance.
struct limit_case {
  const char* what;
  words plane;
  std::uint16_t rlewtag;
  bool ok;
  std::size_t stream_bytes;  // when ok
};

TEST_P(RlewCodec, LimitDecidesCompression) {
  constexpr std::size_t n = 16384;
  const limit_case cases[] = {
      {"all zero plane", repeat(0, n), tag, true, 6},
      {"no runs, no tag", distinct(n), tag, false, 0},
      {"all tags", repeat(tag, n), tag, false, 0},
      // A run of four saves two bytes.
      {"stream of 32766 bytes", cat({distinct(n - 4), repeat(7, 4)}), tag, true, 32766},
      {"32766 bytes, ends in a pair", cat({repeat(7, 4), distinct(n - 6), {9, 9}}), tag, true, 32766},
      // A run of three saves nothing; as the last element its token is the
      // write that reaches 32768.
      {"final flush reaches 32768", cat({distinct(n - 3), repeat(7, 3)}), tag, false, 0},
      {"run of three in the middle", cat({distinct(100), repeat(7, 3), distinct(n - 103, 0x2000)}), tag, false, 0},
      {"final tag token reaches 32768", cat({repeat(7, 5), distinct(n - 6), {tag}}), tag, false, 0},
      {"final tag token passes 32768", cat({repeat(7, 4), distinct(n - 5), {tag}}), tag, false, 0},
      {"final tag token fits", cat({repeat(7, 6), distinct(n - 7), {tag}}), tag, true, 32766},
      {"pair flush passes 32768", cat({repeat(7, 4), distinct(n - 7), {tag}, {9, 9}}), tag, false, 0},
  };
  for (const limit_case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.plane.size(), n);
    const compressed r = compress_with(GetParam(), to_bytes(c.plane), c.rlewtag);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.newlength, c.stream_bytes);
    EXPECT_TRUE(all_untouched(r.area, 2 * n));  // nothing at or past the bound
  }
}

struct short_input_case {
  const char* what;
  bytes in;
  bool ok;
  bytes stream;
};

TEST_P(RlewCodec, CompressesShortAndOddInputs) {
  const short_input_case cases[] = {
      {"empty", {}, true, {}},
      {"one word cannot shrink", {0x01, 0x00}, false, {}},
      {"odd length", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, false, {}},
      {"odd length, one byte", {0x00}, false, {}},
      {"four equal words", to_bytes(repeat(3, 4)), true, to_bytes({tag, 4, 3})},
      {"three equal words", to_bytes(repeat(3, 3)), false, {}},
  };
  for (const short_input_case& c : cases) {
    SCOPED_TRACE(c.what);
    const compressed r = compress_with(GetParam(), c.in);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.stream(), c.stream);
    if (!c.ok) {
      EXPECT_EQ(r.newlength, 0);
    }
    EXPECT_TRUE(all_untouched(r.area, c.in.size()));
  }
}

struct expand_case {
  const char* what;
  bytes stream;
  std::uint16_t u_length;
  bool ok;
  words out;  // when ok
};

TEST_P(RlewCodec, ExpandsOrRefuses) {
  const expand_case cases[] = {
      {"token", to_bytes({tag, 5, 1}), 10, true, repeat(1, 5)},
      {"token, size too large", to_bytes({tag, 5, 1}), 12, false, {}},
      {"token, size too small", to_bytes({tag, 5, 1}), 8, false, {}},
      {"empty stream", {}, 0, true, {}},
      {"empty stream, plane expected", {}, 32768, false, {}},
      {"count zero stands for nothing", to_bytes({tag, 0, 0x1234, 2}), 2, true, {2}},
      {"count one", to_bytes({tag, 1, 5}), 2, true, {5}},
      {"count two", to_bytes({tag, 2, 5, 6}), 6, true, {5, 5, 6}},
      {"run of tag values", to_bytes({tag, 3, tag}), 6, true, repeat(tag, 3)},
      {"literal runs are accepted", to_bytes(repeat(9, 12)), 24, true, repeat(9, 12)},
      {"plane from a token", to_bytes({tag, 0x4000, 0x0102}), 32768, true, repeat(0x0102, 0x4000)},
      {"tokens and literals mixed", to_bytes(cat({distinct(11), {tag, 20, 4}, distinct(9), {tag, 1, tag}})), 82,
       true, cat({distinct(11), repeat(4, 20), distinct(9), {tag}})},
      // 0x8001 words are 65538 bytes; folded into 16 bits that would be 2.
      {"count past 16 bits", to_bytes({tag, 0x8001, 7}), 2, false, {}},
      {"two counts that fold to a plane", to_bytes({tag, 0x8000, 7, tag, 0x4000, 7}), 32768, false, {}},
      {"cut off after the tag", to_bytes({1, tag}), 2, false, {}},
      {"cut off after the tag, bigger size", to_bytes({1, tag}), 4, false, {}},
      {"cut off after the count", to_bytes({1, tag, 3}), 8, false, {}},
      {"cut off after the count, no value", to_bytes({1, tag, 0}), 2, false, {}},
      {"odd length", {0x01, 0x00, 0x02}, 2, false, {}},
      {"odd length, one byte", {0x01}, 0, false, {}},
  };
  for (const expand_case& c : cases) {
    SCOPED_TRACE(c.what);
    const expanded r = expand_with(GetParam(), c.stream, c.u_length);
    EXPECT_EQ(r.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(to_words(r.area.data(), c.u_length), c.out);
      EXPECT_TRUE(all_untouched(r.area, c.u_length));
    } else {
      EXPECT_TRUE(all_untouched(r.area));
    }
  }
}

TEST(WriteRun, WritesLiteralsUpToTwoWordsElseToken) {
  struct {
    std::uint16_t runlength;
    words out;
  } const cases[] = {
      {0, {}}, {1, {0x0A0B}}, {2, {0x0A0B, 0x0A0B}}, {3, {tag, 3, 0x0A0B}}, {0xFFFF, {tag, 0xFFFF, 0x0A0B}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runlength);
    bytes area(8, untouched);
    const std::uint8_t* end = write_run(area.data(), c.runlength, 0x0A0B, tag);
    const auto n = static_cast<std::size_t>(end - area.data());
    EXPECT_EQ(to_words(area.data(), n), c.out);
    EXPECT_EQ(n, 2 * c.out.size());
    EXPECT_TRUE(all_untouched(area, n));
  }
}

// Planes made of runs of random length over a few values, the tag among
// them, so runs of every length meet tags and block edges everywhere. With
// a larger longest, some runs cover whole blocks or go on across several.
bytes random_runs(std::mt19937& rng, std::size_t n_words, std::uint16_t rlewtag, std::size_t longest = 40) {
  const std::uint16_t values[] = {rlewtag, 0, 1, 0x00FF, static_cast<std::uint16_t>(rlewtag ^ 0x0100)};
  words w;
  while (w.size() < n_words) {
    const std::uint16_t v = rng() % 4 == 0 ? static_cast<std::uint16_t>(rng()) : values[rng() % 5];
    const std::size_t len = rng() % 3 == 0 ? 1 + rng() % longest : 1 + rng() % 4;
    for (std::size_t k = 0; k < len && w.size() < n_words; ++k) w.push_back(v);
  }
  return to_bytes(w);
}

// Literals with a few tags (four bytes dearer each) and a few short runs
// (up to six bytes cheaper each): the stream ends up within a few words of
// the limit, on either side.
bytes near_limit(std::mt19937& rng, std::size_t n_words, std::uint16_t rlewtag) {
  words w(n_words);
  for (std::size_t k = 0; k < n_words; ++k) w[k] = static_cast<std::uint16_t>(0x1000 + k % 0x8000);
  if (n_words == 0) return {};
  for (int tags = static_cast<int>(rng() % 4); tags > 0; --tags) w[rng() % n_words] = rlewtag;
  for (int runs = static_cast<int>(rng() % 8); runs > 0; --runs) {
    const std::size_t len = 2 + rng() % 5, at = rng() % n_words;
    for (std::size_t k = at; k < at + len && k < n_words; ++k) w[k] = 0x0077;
  }
  return to_bytes(w);
}

// Stretches of literals, of tags (three times as dear) and of runs, mixed so
// that the stream comes out near the limit, with many tags just before the
// point where it would reach it.
bytes tag_stretches(std::mt19937& rng, std::size_t n_words, std::uint16_t rlewtag) {
  words w;
  std::uint16_t next = 0x2000;
  while (w.size() < n_words) {
    const std::size_t kind = rng() % 5, len = 1 + rng() % 70;
    for (std::size_t k = 0; k < len && w.size() < n_words; ++k) {
      if (kind < 2) {
        w.push_back(next++);
      } else if (kind == 2) {
        w.push_back(rlewtag);
      } else {
        w.push_back(0x0055);
      }
    }
    next = next == rlewtag ? next + 1 : next;
    if (kind >= 3) w.push_back(next++);  // ends the run
  }
  w.resize(n_words);
  return to_bytes(w);
}

// The public functions as one more variant, next to each one this CPU runs.
std::vector<rle_variant> variants_under_test() {
  std::vector<rle_variant> v{{"fast", RLEW_Compress, RLEW_Expand, RLEW_ExpandOnePass, RLEW_Verify}};
  for (const rle_variant* r : runnable_variants()) v.push_back(*r);
  return v;
}

// What a verification must say: the plain expansion succeeds and equals raw.
bool plain_verdict(const bytes& stream, const bytes& raw, std::uint16_t rlewtag) {
  const expanded e = expand_with(plain, stream, static_cast<std::uint16_t>(raw.size()), rlewtag);
  return e.ok && std::equal(raw.begin(), raw.end(), e.area.begin());
}

bool verify_with(const rle_variant& v, const bytes& stream, const bytes& raw, std::uint16_t rlewtag) {
  // Exactly sized heap copies, so ASan builds catch reads past either.
  const std::vector<std::uint8_t> s(stream), r(raw);
  return v.verify(s.data(), static_cast<std::uint16_t>(s.size()), r.data(), static_cast<std::uint16_t>(r.size()),
                  rlewtag);
}

// The expanders and the verification of every variant on one stream, against
// the plain expander. raw is what the stream is checked against.
void expect_stream_agrees(const bytes& stream, const bytes& raw, std::uint16_t rlewtag) {
  const auto u_length = static_cast<std::uint16_t>(raw.size());
  const expanded p = expand_with(plain, stream, u_length, rlewtag);
  const bool verdict = plain_verdict(stream, raw, rlewtag);
  for (const rle_variant& v : variants_under_test()) {
    SCOPED_TRACE(v.name);
    const expanded e = expand_with({v.name, v.compress, v.expand}, stream, u_length, rlewtag);
    ASSERT_EQ(e.ok, p.ok);
    ASSERT_EQ(e.area, p.area);
    const expanded once = expand_with({v.name, v.compress, v.expand_one_pass}, stream, u_length, rlewtag);
    ASSERT_EQ(once.ok, p.ok);
    if (p.ok) {
      ASSERT_EQ(once.area, p.area);
    } else {
      ASSERT_TRUE(all_untouched(once.area, u_length));  // nothing past u_length
    }
    ASSERT_EQ(verify_with(v, stream, raw, rlewtag), verdict);
  }
}

void expect_codecs_agree(const bytes& in, std::uint16_t rlewtag) {
  const compressed p = compress_with(plain, in, rlewtag);
  for (const rle_variant& v : variants_under_test()) {
    SCOPED_TRACE(v.name);
    const compressed f = compress_with({v.name, v.compress, v.expand}, in, rlewtag);
    ASSERT_EQ(f.ok, p.ok);
    ASSERT_EQ(f.newlength, p.newlength);
    ASSERT_EQ(f.area, p.area);  // the same bytes written, also when compression fails
  }
  if (!p.ok) return;
  ASSERT_TRUE(in.empty() || p.newlength < in.size());
  const bytes stream = p.stream();
  ASSERT_TRUE(plain_verdict(stream, in, rlewtag));
  expect_stream_agrees(stream, in, rlewtag);
  // One word off anywhere, first and last included, fails the verification.
  if (in.size() >= 2) {
    for (const std::size_t at : {std::size_t{0}, in.size() / 2 & ~std::size_t{1}, in.size() - 2}) {
      bytes changed = in;
      changed[at] ^= 0x01;
      ASSERT_FALSE(plain_verdict(stream, changed, rlewtag));
      expect_stream_agrees(stream, changed, rlewtag);
    }
  }
}

// Raw planes the verification must reject for a stream, or accept, by cases
// that need the whole plane: a token or literals near the plane's end, a
// stream that stops short or runs long.
TEST(RlewVerify, DecidesAsExpandAndCompare) {
  constexpr std::size_t n = 16384;
  const words plane = cat({distinct(100), repeat(7, n - 200), distinct(99, 0x3000), {tag}});
  const words stream =
      cat({distinct(100), {tag, static_cast<std::uint16_t>(n - 200), 7}, distinct(99, 0x3000), {tag, 1, tag}});
  struct {
    const char* what;
    words stream;
    words raw;
    bool ok;
  } const cases[] = {
      {"the plane's own stream", stream, plane, true},
      {"last word of the long run differs", stream,
       cat({distinct(100), repeat(7, n - 201), {8}, distinct(99, 0x3000), {tag}}), false},
      {"first literal differs", stream,
       cat({{0x0FFF}, distinct(99, 0x1001), repeat(7, n - 200), distinct(99, 0x3000), {tag}}), false},
      {"stream stops one word short",
       cat({distinct(100), {tag, static_cast<std::uint16_t>(n - 200), 7}, distinct(99, 0x3000)}), plane, false},
      {"stream runs one word long", cat({stream, {1}}), plane, false},
      {"run token passes the plane's end", cat({distinct(100), {tag, static_cast<std::uint16_t>(n - 99), 7}}),
       plane, false},
      {"cut-off token at the end", cat({stream, {tag, 0}}), plane, false},
      {"count past 16 bits", cat({{tag, 0x8001, 7}}), repeat(7, n), false},
      {"zero tokens stand for nothing", cat({{tag, 0, 5}, stream, {tag, 0, 5}}), plane, true},
      {"literal run of the tag value", {tag, static_cast<std::uint16_t>(n), tag}, repeat(tag, n), true},
      {"empty stream, empty plane", {}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bytes s = to_bytes(c.stream), raw = to_bytes(c.raw);
    ASSERT_EQ(plain_verdict(s, raw, tag), c.ok);
    for (const rle_variant& v : variants_under_test()) {
      SCOPED_TRACE(v.name);
      EXPECT_EQ(verify_with(v, s, raw, tag), c.ok);
    }
    expect_stream_agrees(s, raw, tag);
  }
  // An odd stream length is refused like a cut-off token.
  bytes odd = to_bytes(stream);
  odd.push_back(0);
  expect_stream_agrees(odd, to_bytes(plane), tag);
}

TEST(RlewFastAgainstPlain, GeneratedPlanes) {
  std::uint8_t plane[levelgen::plane_bytes];
  for (std::uint32_t seed = 1; seed <= 40; ++seed)
    for (int level = 0; level < 3; ++level)
      for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " level " + std::to_string(level) + " plane " +
                     std::to_string(p));
        levelgen::make_plane(levelgen::plane_kind::map, seed, level, p, plane);
        const bytes in(plane, plane + sizeof plane);
        expect_codecs_agree(in, 0xABCD);
        // Tags taken from the plane itself, so tag words are everywhere.
        expect_codecs_agree(in, static_cast<std::uint16_t>(plane[0] | (plane[1] << 8)));
        expect_codecs_agree(in, static_cast<std::uint16_t>(plane[2 * 8000] | (plane[2 * 8000 + 1] << 8)));
      }
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    levelgen::make_plane(levelgen::plane_kind::noise, seed, 0, 0, plane);
    expect_codecs_agree(bytes(plane, plane + sizeof plane), 0xABCD);
  }
}

TEST(RlewFastAgainstPlain, RandomInputs) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto rlewtag = static_cast<std::uint16_t>(round % 3 == 0 ? 0xABCD : rng());
    const std::size_t n_words = round % 4 == 0 ? 16384 : rng() % 600;
    expect_codecs_agree(random_runs(rng, n_words, rlewtag), rlewtag);
    expect_codecs_agree(random_runs(rng, n_words, rlewtag, 300), rlewtag);
    expect_codecs_agree(tag_stretches(rng, n_words, rlewtag), rlewtag);
    expect_codecs_agree(near_limit(rng, n_words, rlewtag), rlewtag);
    bytes odd = random_runs(rng, n_words, rlewtag);
    odd.push_back(0);
    expect_codecs_agree(odd, rlewtag);
  }
}

// Arbitrary streams, canonical or not: every expander and verification
// gives the plain answer for the true size and for sizes next to it.
TEST(RlewFastAgainstPlain, RandomStreams) {
  std::mt19937 rng(777);
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto rlewtag = static_cast<std::uint16_t>(rng() % 2 ? 0xABCD : rng());
    words w;
    std::uint32_t size = 0;
    for (std::size_t elements = rng() % 200; elements > 0; --elements) {
      if (rng() % 3 == 0) {
        const auto count = static_cast<std::uint16_t>(rng() % 8 == 0 ? rng() % 70 : rng() % 12);
        w.insert(w.end(), {rlewtag, count, static_cast<std::uint16_t>(rng() % 4 == 0 ? rlewtag : rng())});
        size += 2u * count;
      } else {
        auto v = static_cast<std::uint16_t>(rng());
        if (v == rlewtag) ++v;
        w.push_back(v);
        size += 2;
      }
    }
    bytes stream = to_bytes(w);
    const bool cut = round % 5 == 0 && !stream.empty();
    if (cut) stream.resize(stream.size() - 1 - rng() % 5 % stream.size());
    for (const std::uint32_t u : {size, size - 2, size + 2}) {
      if (u > 0xFFFF) continue;
      const auto u_length = static_cast<std::uint16_t>(u);
      const expanded p = expand_with(plain, stream, u_length, rlewtag);
      EXPECT_EQ(RLEW_ExpandsTo(stream.data(), static_cast<std::uint16_t>(stream.size()), u_length, rlewtag), p.ok);
      if (!cut) {
        ASSERT_EQ(p.ok, u == size);
      }
      // Checked against what it expands to, and against that with a word
      // changed, where it expands at all.
      bytes raw(p.area.begin(), p.area.begin() + u_length);
      expect_stream_agrees(stream, raw, rlewtag);
      if (p.ok && u_length != 0) {
        raw[2 * (rng() % (u_length / 2)) + rng() % 2] ^= 0x40;
        expect_stream_agrees(stream, raw, rlewtag);
      }
    }
  }
}

}  // namespace
