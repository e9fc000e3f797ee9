// The words of one plane of a slot replaced, as the change of new planes
// that the edit writes.
#include <bit>
#include <cstring>
#include <memory>

#include "level_edit_internal.hpp"
#include "messages.hpp"
#include "rle/internal.hpp"

namespace mavpack {

namespace {

using word_pair = std::pair<std::uint16_t, std::uint16_t>;

// A plane's words are little-endian: as they are in memory on such a host,
// where these are plain loads and stores the compiler can make wide.
std::uint16_t little_endian(std::uint16_t w) {
  if constexpr (std::endian::native != std::endian::little) w = static_cast<std::uint16_t>(w >> 8 | w << 8);
  return w;
}
std::uint16_t word_at(const std::uint8_t* b, std::uint32_t i) {
  std::uint16_t w;
  std::memcpy(&w, b + 2 * i, 2);
  return little_endian(w);
}
void put_word(std::uint8_t* b, std::uint32_t i, std::uint16_t w) {
  w = little_endian(w);
  std::memcpy(b + 2 * i, &w, 2);
}

// A few pairs: each word against every OLD, in compares the compiler makes
// wide; the last match wins, but no OLD comes twice.
template <std::size_t n>
void replace_few(std::uint8_t* b, const word_pair* pairs) {
  std::uint16_t from[n], to[n];
  for (std::size_t k = 0; k < n; ++k) {
    from[k] = pairs[k].first;
    to[k] = pairs[k].second;
  }
  for (std::uint32_t i = 0; i < plane_words; ++i) {
    const std::uint16_t w = word_at(b, i);
    std::uint16_t out = w;
    for (std::size_t k = 0; k < n; ++k) out = w == from[k] ? to[k] : out;
    put_word(b, i, out);
  }
}

void replace_many(std::uint8_t* b, const std::vector<word_pair>& pairs) {
  std::vector<std::uint16_t> to(0x10000);
  for (std::uint32_t w = 0; w < to.size(); ++w) to[w] = static_cast<std::uint16_t>(w);
  for (const auto& [from, into] : pairs) to[from] = into;
  for (std::uint32_t i = 0; i < plane_words; ++i) put_word(b, i, to[word_at(b, i)]);
}

void replace_in(std::uint8_t* b, const std::vector<word_pair>& pairs) {
  switch (pairs.size()) {
    case 0: return;
    case 1: return replace_few<1>(b, pairs.data());
    case 2: return replace_few<2>(b, pairs.data());
    case 3: return replace_few<3>(b, pairs.data());
    case 4: return replace_few<4>(b, pairs.data());
    default: return replace_many(b, pairs);
  }
}

// Plane p of the used record m into raw; false after reporting why not.
bool read_raw_plane(const filehdr& in, int slot, int p, std::uint8_t* raw, reporter& rep) {
  const MVLMAP& m = in.levels[slot];
  if (const unsigned failed = failed_plane_checks(m, p, in.file_size); failed != 0) {
    for (const plane_check_entry& e : plane_checks)
      if (failed & check_bit(e.check)) {
        event ev;
        ev.kind = event_kind::plane_check_failed;
        ev.slot = slot;
        ev.plane = p;
        ev.check = e.check;
        say(rep, std::move(ev));
        return false;
      }
  }
  const std::uint32_t length = m.planelength[p];
  if (stored_raw(length)) return read_mvl_plane(*in.stream, raw, m.planestart[p], length);
  const std::unique_ptr<std::uint8_t[]> stored(new std::uint8_t[raw_plane_size]);
  if (!read_mvl_plane(*in.stream, stored.get(), m.planestart[p], length)) return false;
  if (RLEW_ExpandOnePass(stored.get(), raw, static_cast<std::uint16_t>(length), raw_plane_size, stream_tag(m)))
    return true;
  say_at(rep, event_kind::decompress_failed, slot, p);
  return false;
}

}  // namespace

bool words_to_replace_valid(const replace_plane_words& c) {
  if (c.plane < 0 || c.plane >= num_planes) return false;
  std::vector<bool> seen(0x10000);
  for (const auto& [from, to] : c.pairs) {
    if (seen[from]) return false;
    seen[from] = true;
  }
  return true;
}

bool words_replaced(const filehdr& in, int slot, const replace_plane_words& c, put_planes& out, reporter& rep) {
  const MVLMAP& m = in.levels[slot];
  out = put_planes{};
  out.record = m;
  out.storage = storage_for(import_storage::as_stored, &m);
  std::vector<std::uint8_t>& raw = out.raw[c.plane];
  raw.resize(raw_plane_size);
  if (!read_raw_plane(in, slot, c.plane, raw.data(), rep)) return false;
  replace_in(raw.data(), c.pairs);
  return true;
}

}  // namespace mavpack
