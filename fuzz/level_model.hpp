// A reading of level files of the fuzz targets' own, for the targets that
// check the library's edits and mvlmap's diff: the header fields, the stored
// planes, RLEW expansion, the canonical stream and the check value, written
// from the format's description with no code of the library. Also a builder
// of small level files described by the fuzz input.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace model {

using bytes = std::vector<std::uint8_t>;
using words = std::vector<std::uint16_t>;

constexpr std::size_t header_bytes = 6408;
constexpr std::size_t record_bytes = 64;
constexpr std::uint32_t raw_bytes = 32768;
constexpr std::size_t plane_words = 16384;
constexpr int slots = 100;
constexpr int planes = 3;
constexpr int side = 128;

inline void expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

inline std::uint16_t get16(const bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t get32(const bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline void put16(bytes& b, std::size_t at, std::uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// One level record as it stands in the file.
struct record {
  std::uint32_t used = 0, crc = 0, tag = 0, specials = 0;
  std::uint32_t start[planes] = {}, length[planes] = {};
  std::array<std::uint8_t, 24> name{};
  // The fields an edit sets, without where the planes lie.
  bool same_fields(const record& o) const {
    return used == o.used && crc == o.crc && tag == o.tag && specials == o.specials && name == o.name;
  }
  bool same_places(const record& o) const {
    return std::memcmp(start, o.start, sizeof start) == 0 && std::memcmp(length, o.length, sizeof length) == 0;
  }
  std::uint16_t stream_tag() const { return static_cast<std::uint16_t>(tag & 0xFFFF); }
  bool any_compressed() const {
    return length[0] != raw_bytes || length[1] != raw_bytes || length[2] != raw_bytes;
  }
  std::string name_text() const {
    std::size_t n = 0;
    while (n < name.size() && name[n] != 0) ++n;
    return std::string(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n));
  }
};

struct file {
  bytes data;
  std::array<record, slots> rec{};
  std::uint64_t size() const { return data.size(); }
};

// A level file: at least the header, a signature starting "MV", version 257.
inline std::optional<file> parse(const bytes& data) {
  if (data.size() < header_bytes || data[0] != 'M' || data[1] != 'V' || get32(data, 4) != 257) return std::nullopt;
  file f;
  f.data = data;
  for (int s = 0; s < slots; ++s) {
    const std::size_t at = 8 + record_bytes * static_cast<std::size_t>(s);
    record& r = f.rec[s];
    r.used = get32(data, at);
    r.crc = get32(data, at + 4);
    r.tag = get32(data, at + 8);
    r.specials = get32(data, at + 12);
    for (int p = 0; p < planes; ++p) {
      r.start[p] = get32(data, at + 16 + 4 * p);
      r.length[p] = get32(data, at + 28 + 4 * p);
    }
    std::memcpy(r.name.data(), &data[at + 40], r.name.size());
  }
  return f;
}

// The sanity checks every reader applies to a plane of a used level.
inline bool plane_sane(const file& f, int slot, int p) {
  const record& r = f.rec[slot];
  return r.start[p] % 2 == 0 && r.length[p] % 2 == 0 && r.length[p] != 0 && r.length[p] <= raw_bytes &&
         std::uint64_t{r.start[p]} + r.length[p] <= f.size();
}
inline bool level_sane(const file& f, int slot) {
  for (int p = 0; p < planes; ++p)
    if (!plane_sane(f, slot, p)) return false;
  return true;
}

inline bytes stored(const file& f, int slot, int p) {
  const record& r = f.rec[slot];
  const auto from = f.data.begin() + static_cast<std::ptrdiff_t>(r.start[p]);
  return bytes(from, from + static_cast<std::ptrdiff_t>(r.length[p]));
}

inline words words_of_raw(const bytes& raw) {
  words w(raw.size() / 2);
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = get16(raw, 2 * i);
  return w;
}
inline bytes raw_of_words(const words& w) {
  bytes b(2 * w.size());
  for (std::size_t i = 0; i < w.size(); ++i) put16(b, 2 * i, w[i]);
  return b;
}

// A stream gives a plane only when it expands to exactly 16384 words.
inline std::optional<words> expand(const bytes& stream, std::uint16_t tag) {
  if (stream.size() % 2 != 0) return std::nullopt;
  words out;
  for (std::size_t at = 0; at < stream.size();) {
    const std::uint16_t w = get16(stream, at);
    if (w != tag) {
      out.push_back(w);
      at += 2;
    } else {
      if (stream.size() - at < 6) return std::nullopt;
      const std::uint16_t count = get16(stream, at + 2), value = get16(stream, at + 4);
      if (out.size() + count > plane_words) return std::nullopt;
      out.insert(out.end(), count, value);
      at += 6;
    }
    if (out.size() > plane_words) return std::nullopt;
  }
  if (out.size() != plane_words) return std::nullopt;
  return out;
}

// The words of plane p of a used level, as any reader gets them.
inline std::optional<words> plane(const file& f, int slot, int p) {
  if (!plane_sane(f, slot, p)) return std::nullopt;
  const bytes b = stored(f, slot, p);
  if (b.size() == raw_bytes) return words_of_raw(b);
  return expand(b, f.rec[slot].stream_tag());
}

// The canonical stream: runs of three or more equal non-tag words as one
// token, shorter ones as literals, every tag word a token of its own.
inline bytes canonical(const words& w, std::uint16_t tag) {
  bytes out;
  auto word = [&](std::uint16_t v) { put16(out, out.size(), v); };
  for (std::size_t i = 0; i < w.size();) {
    if (w[i] == tag) {
      word(tag), word(1), word(tag);
      ++i;
      continue;
    }
    std::size_t n = 1;
    while (i + n < w.size() && w[i + n] == w[i]) ++n;
    if (n >= 3) {
      // A run longer than a count holds is cut into tokens.
      for (std::size_t left = n; left > 0;) {
        const std::size_t k = std::min<std::size_t>(left, 0xFFFF);
        if (k >= 3) {
          word(tag), word(static_cast<std::uint16_t>(k)), word(w[i]);
        } else {
          for (std::size_t j = 0; j < k; ++j) word(w[i]);
        }
        left -= k;
      }
    } else {
      for (std::size_t j = 0; j < n; ++j) word(w[i]);
    }
    i += n;
  }
  return out;
}

inline std::uint32_t check_value(const bytes& b) {
  std::uint32_t crc = 0;
  for (std::uint8_t v : b) crc = crc * 7 + v;
  return crc;
}

// Trailing data: from the end of the plane that starts last (the first met
// among equal starts; a start of 0 never counts), and never inside the header.
inline std::uint64_t trailing_start(const file& f) {
  std::uint32_t biggest = 0;
  std::uint64_t end = 0;
  for (const record& r : f.rec) {
    if (r.used == 0) continue;
    for (int p = 0; p < planes; ++p)
      if (r.start[p] > biggest) {
        biggest = r.start[p];
        end = std::uint64_t{r.start[p]} + r.length[p];
      }
  }
  return std::max<std::uint64_t>(end, header_bytes);
}
inline bytes trailing(const file& f) {
  const std::uint64_t at = trailing_start(f);
  if (at >= f.size()) return {};
  return bytes(f.data.begin() + static_cast<std::ptrdiff_t>(at), f.data.end());
}

// The fuzz input, read from the front; zeros once it is used up.
class input {
 public:
  input(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
  std::uint8_t byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) | static_cast<std::uint32_t>(u16()) << 16; }
  std::size_t below(std::size_t k) { return byte() % k; }
  bool one_in(unsigned k) { return byte() % k == 0; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
};

// Words of a plane: one value, runs over a few values (the tag among them
// now and then), noise that does not compress, or runs ending in noise.
inline words make_words(input& in, std::uint16_t tag) {
  words w;
  w.reserve(plane_words);
  const std::size_t kind = in.below(5);
  if (kind == 0) return words(plane_words, in.one_in(4) ? tag : in.u16());
  std::uint32_t seed = in.u32() | 1;
  auto next = [&] {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    return seed;
  };
  if (kind != 2) {
    const std::uint16_t values[4] = {in.u16(), static_cast<std::uint16_t>(in.byte()), tag,
                                     static_cast<std::uint16_t>(in.byte())};
    const std::size_t scale = 1 + in.below(200);
    const std::size_t limit = kind == 4 ? plane_words / 2 : plane_words;
    while (w.size() < limit) {
      const std::uint8_t b = in.byte();
      const std::size_t n = std::min<std::size_t>(1 + (b >> 2) * scale, limit - w.size());
      w.insert(w.end(), n, values[b & 3]);
      if (b == 0 && next() % 8 == 0) break;  // input used up: the rest below
    }
  }
  while (w.size() < plane_words) w.push_back(static_cast<std::uint16_t>(next()));
  return w;
}

// A valid stream of the words in a form of the input's choosing (literals
// for short runs or not, runs cut into several tokens, empty tokens), or
// nothing when it would be 32768 bytes or longer, which only a raw plane is.
inline std::optional<bytes> any_stream(const words& w, std::uint16_t tag, input& in) {
  if (in.one_in(2)) {
    bytes c = canonical(w, tag);
    if (c.size() >= raw_bytes) return std::nullopt;
    return c;
  }
  bytes out;
  auto word = [&](std::uint16_t v) { put16(out, out.size(), v); };
  for (std::size_t i = 0; i < w.size();) {
    std::size_t n = 1;
    while (i + n < w.size() && w[i + n] == w[i] && n < 0xFFFF) ++n;
    const std::uint8_t how = in.byte();
    if (how % 7 == 0) word(tag), word(0), word(static_cast<std::uint16_t>(how));
    if (w[i] != tag && (n < 3 || how % 3 == 0) && n < 8) {
      for (std::size_t j = 0; j < n; ++j) word(w[i]);
    } else {
      std::size_t first = how % 5 == 0 ? 1 + n / 2 : n;
      if (first > n) first = n;
      word(tag), word(static_cast<std::uint16_t>(first)), word(w[i]);
      if (first < n) word(tag), word(static_cast<std::uint16_t>(n - first)), word(w[i]);
    }
    i += n;
    if (out.size() >= raw_bytes) return std::nullopt;
  }
  return out;
}

// A level to be laid out in a file: its record fields and stored planes.
struct level_recipe {
  int slot = 0;
  record rec;  // start and length set when laid out
  bytes stored[planes];
  std::uint32_t forced_length[planes] = {};  // non-zero: recorded instead of the stored size
};

struct file_recipe {
  std::vector<level_recipe> levels;
  bytes trailing;
  std::vector<std::uint8_t> order;  // the input's say on where planes go and the gaps between them
};

inline std::array<std::uint8_t, 24> make_name(input& in) {
  std::array<std::uint8_t, 24> name{};
  const std::size_t n = in.below(26);
  for (std::size_t k = 0; k < n && k < name.size(); ++k) name[k] = static_cast<std::uint8_t>('A' + in.below(60));
  if (in.one_in(8)) name[23] = 0xE9;  // bytes after the name's end
  return name;
}

inline std::uint32_t make_tag(input& in) {
  switch (in.below(4)) {
    case 0: return in.below(0x500);  // recorded as 0xBEEF once compressed
    case 1: return in.u32();         // high half set
    default: return in.u16();
  }
}

// The stored form of a plane: raw, or a stream the input chooses.
inline bytes store(const words& w, std::uint16_t tag, input& in) {
  if (!in.one_in(3))
    if (std::optional<bytes> s = any_stream(w, tag, in)) return *s;
  return raw_of_words(w);
}

inline level_recipe make_level(input& in, int slot) {
  level_recipe l;
  l.slot = slot;
  l.rec.used = in.one_in(6) ? 1 + in.byte() : 1;
  l.rec.tag = make_tag(in);
  l.rec.specials = in.one_in(2) ? in.byte() : in.u32();
  l.rec.name = make_name(in);
  for (int p = 0; p < planes; ++p) l.stored[p] = store(make_words(in, l.rec.stream_tag()), l.rec.stream_tag(), in);
  if (in.one_in(12)) {
    // A damaged stream: cut, or a count changed; it still passes the checks.
    bytes& s = l.stored[in.below(planes)];
    if (s.size() != raw_bytes && s.size() > 2) {
      if (in.one_in(2))
        s.resize(s.size() - 2);
      else
        s[s.size() - 1] ^= 1;
    }
  }
  l.rec.crc = in.one_in(2) ? check_value(l.stored[2]) : in.u32();
  return l;
}

// Up to four levels in slots 0..11, each plane placed where the input says
// with gaps between them, and some trailing data. With `damage_one_in` not
// 0, about one level in that many has a recorded length that fails the checks.
inline file_recipe make_file_recipe(input& in, unsigned damage_one_in) {
  file_recipe f;
  const std::size_t n = in.below(5);
  for (std::size_t k = 0; k < n; ++k) {
    const int slot = static_cast<int>(in.below(12));
    bool taken = false;
    for (const level_recipe& l : f.levels) taken = taken || l.slot == slot;
    if (taken) continue;
    f.levels.push_back(make_level(in, slot));
    if (damage_one_in != 0 && in.one_in(damage_one_in))
      f.levels.back().forced_length[in.below(planes)] = 1 + 2 * in.below(3);
  }
  const std::size_t t = in.below(4);
  const std::size_t trailing = t == 0 ? 0 : t * in.byte();
  for (std::size_t k = 0; k < trailing; ++k) f.trailing.push_back(in.byte());
  for (int k = 0; k < 4; ++k) f.order.push_back(in.byte());
  return f;
}

inline bytes build(const file_recipe& recipe) {
  bytes out(header_bytes, 0);
  out[0] = 'M', out[1] = 'V', out[2] = 'L', out[3] = '1';
  put32(out, 4, 257);
  // The planes in an order of the input's choosing: as listed, reversed,
  // or plane by plane over the levels; with gaps when it says so.
  std::vector<std::pair<std::size_t, int>> where;
  for (std::size_t l = 0; l < recipe.levels.size(); ++l)
    for (int p = 0; p < planes; ++p) where.push_back({l, p});
  const std::uint8_t how = recipe.order.empty() ? 0 : recipe.order[0];
  if (how % 3 == 1) std::reverse(where.begin(), where.end());
  if (how % 3 == 2)
    std::stable_sort(where.begin(), where.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  std::vector<record> recs;
  for (const level_recipe& l : recipe.levels) recs.push_back(l.rec);
  std::size_t gap_k = 1;
  for (const auto& [l, p] : where) {
    if ((how & 0x10) != 0) {
      const std::uint8_t g = recipe.order[gap_k++ % recipe.order.size()];
      out.insert(out.end(), 2 * (g % 8), 0x5A);
    }
    recs[l].start[p] = static_cast<std::uint32_t>(out.size());
    recs[l].length[p] = static_cast<std::uint32_t>(recipe.levels[l].stored[p].size());
    if (recipe.levels[l].forced_length[p] != 0) recs[l].length[p] = recipe.levels[l].forced_length[p];
    out.insert(out.end(), recipe.levels[l].stored[p].begin(), recipe.levels[l].stored[p].end());
  }
  out.insert(out.end(), recipe.trailing.begin(), recipe.trailing.end());
  for (std::size_t l = 0; l < recipe.levels.size(); ++l) {
    const record& r = recs[l];
    const std::size_t at = 8 + record_bytes * static_cast<std::size_t>(recipe.levels[l].slot);
    put32(out, at, r.used);
    put32(out, at + 4, r.crc);
    put32(out, at + 8, r.tag);
    put32(out, at + 12, r.specials);
    for (int p = 0; p < planes; ++p) {
      put32(out, at + 16 + 4 * p, r.start[p]);
      put32(out, at + 28 + 4 * p, r.length[p]);
    }
    std::memcpy(&out[at + 40], r.name.data(), r.name.size());
  }
  return out;
}

}  // namespace model
