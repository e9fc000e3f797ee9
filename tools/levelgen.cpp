// Deterministic level-file generator. Everything is derived from a small
// integer PRNG so the bytes do not depend on the standard library in use.
#include "levelgen.hpp"

#include "mvl_fixture.hpp"
#include "mvlfiles_internal.hpp"
#include "rle/internal.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>
#include <stdexcept>

using namespace mavpack;

namespace levelgen {
namespace {

constexpr int side = 128;

struct rng {
  std::uint64_t s;
  std::uint64_t next() {  // splitmix64
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  int range(int lo, int hi) { return lo + below(hi - lo + 1); }  // inclusive
  bool chance(int percent) { return below(100) < percent; }
};

rng make_rng(std::uint32_t seed, int level, int stream) {
  rng r{(std::uint64_t{seed} << 32) ^ (static_cast<std::uint64_t>(level) << 8) ^
        static_cast<std::uint64_t>(stream)};
  r.next();  // spreads nearby seeds apart
  return r;
}

struct room {
  int x0, y0, x1, y1;
};  // interior, inclusive

struct layout {
  std::vector<std::uint16_t> w = std::vector<std::uint16_t>(side * side);
  std::vector<bool> ring = std::vector<bool>(side * side);  // room walls, where doors go
  std::vector<room> rooms;
  std::uint16_t& at(int x, int y) { return w[static_cast<std::size_t>(y * side + x)]; }
};

constexpr std::uint16_t corridor_floor = 0x8F;

// Splits [lo, hi] into cells of 12..30 squares; returns the boundary lines.
std::vector<int> split(rng& r, int lo, int hi) {
  std::vector<int> b{lo};
  while (hi - b.back() >= 24) b.push_back(b.back() + r.range(12, std::min(30, hi - b.back() - 12)));
  b.push_back(hi);
  return b;
}

// Rooms sit strictly inside grid cells with a gap to the cell boundary, and
// corridors run along the boundaries, so a corridor only crosses a room wall
// where it enters the room: exactly there it gets a door.
layout build_map(std::uint32_t seed, int level) {
  rng r = make_rng(seed, level, 0x100);
  layout m;
  const std::uint16_t base = static_cast<std::uint16_t>(r.range(1, 8));
  std::fill(m.w.begin(), m.w.end(), base);
  std::array<std::uint16_t, 4> palette{};
  for (auto& t : palette) t = static_cast<std::uint16_t>(r.range(1, 0x3F));

  const int width = r.range(60, side - 2), height = r.range(60, side - 2);
  const int left = r.range(1, side - 1 - width), top = r.range(1, side - 1 - height);
  const std::vector<int> bx = split(r, left, left + width - 1), by = split(r, top, top + height - 1);
  const int cols = static_cast<int>(bx.size()) - 1, rows = static_cast<int>(by.size()) - 1;

  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) {
      const int ax = bx[i] + 2, bxr = bx[i + 1] - 2, ay = by[j] + 2, byr = by[j + 1] - 2;
      const int rw = r.range(std::min(3, bxr - ax + 1), bxr - ax + 1);
      const int rh = r.range(std::min(3, byr - ay + 1), byr - ay + 1);
      room rm{};
      rm.x0 = r.range(ax, bxr - rw + 1);
      rm.y0 = r.range(ay, byr - rh + 1);
      rm.x1 = rm.x0 + rw - 1;
      rm.y1 = rm.y0 + rh - 1;
      const std::uint16_t wall = palette[static_cast<std::size_t>(r.below(4))];
      const auto floor = static_cast<std::uint16_t>(0x6A + m.rooms.size() % 37);
      for (int y = rm.y0 - 1; y <= rm.y1 + 1; ++y)
        for (int x = rm.x0 - 1; x <= rm.x1 + 1; ++x) {
          const bool ring = x < rm.x0 || x > rm.x1 || y < rm.y0 || y > rm.y1;
          m.ring[static_cast<std::size_t>(y * side + x)] = ring;
          // Occasional decorated wall squares, as real maps have.
          m.at(x, y) = !ring ? floor : r.chance(3) ? static_cast<std::uint16_t>(wall + 1) : wall;
        }
      m.rooms.push_back(rm);
    }

  // A random spanning tree over the cells keeps every room reachable; a few
  // extra links make loops.
  std::vector<int> parent(m.rooms.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](int a) {
    while (parent[static_cast<std::size_t>(a)] != a) a = parent[static_cast<std::size_t>(a)];
    return a;
  };
  std::vector<std::pair<int, int>> edges;  // (cell, 0 right / 1 down)
  for (int c = 0; c < cols * rows; ++c) {
    if (c % cols + 1 < cols) edges.emplace_back(c, 0);
    if (c / cols + 1 < rows) edges.emplace_back(c, 1);
  }
  for (std::size_t k = edges.size(); k > 1; --k)
    std::swap(edges[k - 1], edges[static_cast<std::size_t>(r.below(static_cast<int>(k)))]);

  auto dig = [&](int x, int y, bool across) {
    std::uint16_t& c = m.at(x, y);
    if (c >= 0x6A) return;
    const bool room_wall = m.ring[static_cast<std::size_t>(y * side + x)];
    const int type = r.chance(80) ? 0 : r.range(1, 5);
    c = room_wall ? static_cast<std::uint16_t>(0x5A + 2 * type + (across ? 0 : 1)) : corridor_floor;
  };
  for (const auto& [c, down] : edges) {
    const int other = c + (down ? cols : 1);
    const bool tree = find(c) != find(other);
    if (!tree && !r.chance(25)) continue;
    parent[static_cast<std::size_t>(find(c))] = find(other);
    const room& a = m.rooms[static_cast<std::size_t>(c)];
    const room& b = m.rooms[static_cast<std::size_t>(other)];
    if (!down) {
      const int ya = r.range(a.y0, a.y1), yb = r.range(b.y0, b.y1);
      const int xm = bx[static_cast<std::size_t>(c % cols + 1)];
      for (int x = a.x1 + 1; x <= xm; ++x) dig(x, ya, true);
      for (int y = std::min(ya, yb); y <= std::max(ya, yb); ++y) dig(xm, y, false);
      for (int x = xm; x <= b.x0 - 1; ++x) dig(x, yb, true);
    } else {
      const int xa = r.range(a.x0, a.x1), xb = r.range(b.x0, b.x1);
      const int ym = by[static_cast<std::size_t>(c / cols + 1)];
      for (int y = a.y1 + 1; y <= ym; ++y) dig(xa, y, false);
      for (int x = std::min(xa, xb); x <= std::max(xa, xb); ++x) dig(x, ym, true);
      for (int y = ym; y <= b.y0 - 1; ++y) dig(xb, y, false);
    }
  }
  return m;
}

// Objects and markers go on floor squares only; rows of identical items are
// common in real maps and give the plane some short runs.
void place_objects(layout& m, rng& r, std::vector<std::uint16_t>& out, bool info) {
  std::vector<int> floor;
  for (int k = 0; k < side * side; ++k)
    if (m.w[static_cast<std::size_t>(k)] >= 0x6A) floor.push_back(k);
  if (floor.empty()) return;
  const room& start = m.rooms.front();
  if (!info)  // the player start, facing one of four ways
    out[static_cast<std::size_t>(start.y0 * side + start.x0)] = static_cast<std::uint16_t>(0x13 + r.below(4));
  const int wanted = info ? r.range(80, 200) : side * side * r.range(25, 40) / 1000;
  for (int placed = 0, tries = 0; placed < wanted && tries < wanted * 20; ++tries) {
    const int k = floor[static_cast<std::size_t>(r.below(static_cast<int>(floor.size())))];
    const bool row = !info && r.chance(10);
    const auto v = static_cast<std::uint16_t>(info           ? r.range(1, 0x20)
                                              : row          ? r.range(0x17, 0x47)
                                              : r.chance(50) ? r.range(0x6C, 0x1FF)
                                                             : r.range(0x17, 0x47));
    for (int n = row ? r.range(2, 5) : 1, x = k; n > 0 && x / side == k / side; --n, ++x) {
      if (m.w[static_cast<std::size_t>(x)] < 0x6A || out[static_cast<std::size_t>(x)] != 0) break;
      out[static_cast<std::size_t>(x)] = v;
      ++placed;
    }
  }
}

// Header and planes; the trailing data is produced separately so that
// write_file can stream it.
std::vector<std::uint8_t> make_body(const options& opt) {
  if (opt.levels < 0 || opt.levels > max_levels) throw std::invalid_argument("levelgen: levels must be 0..100");
  fixture f;
  std::vector<std::uint8_t> raw(plane_bytes), packed(plane_bytes);
  for (int lv = 0; lv < opt.levels; ++lv) {
    rng r = make_rng(opt.seed, lv, 0x200);
    fixture_level l;
    l.slot = lv;
    l.crc = static_cast<std::uint32_t>(r.next());
    l.tag = opt.rlewtag;
    l.specials = static_cast<std::uint32_t>(r.below(8));
    l.name = "Level " + std::to_string(lv + 1);
    if (lv % 9 == 4) l.name += ": The Forgotten Catacombs";  // fills the field, no NUL left
    for (int pl = 0; pl < num_planes; ++pl) {
      make_plane(opt.kind, opt.seed, lv, pl, raw.data());
      std::uint16_t len = 0;
      // A plane that does not get shorter is stored raw.
      constexpr auto raw_len = static_cast<std::uint16_t>(plane_bytes);
      const bool packs = opt.compressed && RLEW_Compress(raw.data(), packed.data(), raw_len, opt.rlewtag, &len);
      const std::uint8_t* src = packs ? packed.data() : raw.data();
      l.planes[pl].assign(src, src + (packs ? len : plane_bytes));
    }
    f.levels.push_back(std::move(l));
  }
  return build_file(f);
}

// Produces the trailing data in pieces of any size; the bytes do not depend
// on how the stream is cut.
class trailer {
 public:
  explicit trailer(const options& opt)
      : text_(opt.extra_text), total_(opt.extra_bytes), r_(make_rng(opt.seed, -1, 0x300)) {
    if (text_) pending_ = "MAVORN level file made by mvlgen, seed " + std::to_string(opt.seed) + ".\n";
  }
  void fill(std::uint8_t* p, std::size_t n) {
    if (!text_) {
      for (std::size_t i = 0; i < n; ++i) p[i] = next_byte();
      return;
    }
    while (n > 0) {  // whole pieces of lines at a time: 1 GB of text stays quick
      if (pos_ == pending_.size()) next_line();
      const std::size_t k = std::min(n, pending_.size() - pos_);
      std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pos_), k, p);
      pos_ += k, p += k, n -= k;
      done_ += k;
    }
    // The text ends with a whole line, whatever its size.
    if (done_ == total_ && total_ > 0) p[-1] = '\n';
  }

 private:
  std::uint8_t next_byte() {
    if (bits_left_ == 0) word_ = r_.next(), bits_left_ = 64;
    bits_left_ -= 8;
    return static_cast<std::uint8_t>(word_ >> bits_left_);
  }
  void next_line() {
    static constexpr const char* words[] = {"door",     "guard", "key",   "secret", "wall", "floor", "treasure",
                                            "elevator", "north", "south", "east",   "west", "room",  "hall"};
    pending_ = "Note " + std::to_string(++line_) + ":";
    for (int k = r_.range(3, 9); k > 0; --k) pending_ += std::string(" ") + words[r_.below(14)];
    pending_ += ".\n";
    pos_ = 0;
  }
  bool text_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  rng r_;
  std::string pending_;
  std::size_t pos_ = 0;
  unsigned line_ = 0;
  std::uint64_t word_ = 0;
  int bits_left_ = 0;
};

}  // namespace

void make_plane(plane_kind kind, std::uint32_t seed, int level, int plane, std::uint8_t* out) {
  std::vector<std::uint16_t> words(side * side);
  if (kind == plane_kind::noise) {
    rng r = make_rng(seed, level, plane);
    for (auto& w : words) w = static_cast<std::uint16_t>(r.next());
  } else if (kind == plane_kind::map) {
    layout m = build_map(seed, level);
    rng r = make_rng(seed, level, plane);
    if (plane == 0)
      words = m.w;
    else
      place_objects(m, r, words, plane == 2);
  }
  for (std::size_t k = 0; k < words.size(); ++k) {
    out[2 * k] = static_cast<std::uint8_t>(words[k]);
    out[2 * k + 1] = static_cast<std::uint8_t>(words[k] >> 8);
  }
}

std::vector<std::uint8_t> make_file(const options& opt) {
  std::vector<std::uint8_t> f = make_body(opt);
  const std::size_t body = f.size();
  const auto extra = static_cast<std::size_t>(opt.extra_bytes);
  f.resize(body + extra);
  trailer(opt).fill(f.data() + body, extra);
  return f;
}

bool write_file(const options& opt, const std::string& path) {
  const std::vector<std::uint8_t> body = make_body(opt);
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  bool ok = std::fwrite(body.data(), 1, body.size(), fp) == body.size();
  trailer t(opt);
  std::vector<std::uint8_t> block(1 << 20);
  for (std::uint64_t left = opt.extra_bytes; ok && left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    t.fill(block.data(), n);
    ok = std::fwrite(block.data(), 1, n, fp) == n;
    left -= n;
  }
  ok = std::fflush(fp) == 0 && ok;
  return std::fclose(fp) == 0 && ok;
}

}  // namespace levelgen
