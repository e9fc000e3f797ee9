/*
 * Builds level files in memory from a fixture description and gives access to their fields.
 * build_file starts from a zeroed header, appends the planes of each level and then the trailing
 * bytes, and patches the header records as the offsets become known. The offset functions are the
 * ones build_file writes through, so a caller that patches a built file with them and the put
 * functions hits the same fields.
 */
#include "mvl_fixture.hpp"

#include <algorithm>
#include <cstring>

#include "mvlfiles_internal.hpp"

using namespace mavpack;

void put16(bytes& b, std::size_t at, std::uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// No bounds check: the caller must make sure that at + 2 bytes exist.
std::uint16_t get16(const bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }

std::uint32_t get32(const bytes& b, std::size_t at) {
  // The cast comes before the shift because a 16-bit value promotes to signed int. Bytes 78 56 34
  // 12 give 0x5678 and 0x1234, hence 0x12345678.
  return get16(b, at) | static_cast<std::uint32_t>(get16(b, at + 2)) << 16;
}

std::size_t record_at(int slot) { return mvl_field::record(slot); }
std::size_t planestart_at(int slot, int plane) {
  return mvl_field::record(slot) + mvl_field::planestart + 4 * static_cast<std::size_t>(plane);
}
std::size_t planelength_at(int slot, int plane) {
  return mvl_field::record(slot) + mvl_field::planelength + 4 * static_cast<std::size_t>(plane);
}

bytes build_file(const fixture& f) {
  bytes out(header_size, 0);
  std::memcpy(out.data() + mvl_field::sig, f.sig, 4);
  put32(out, mvl_field::version, f.version);
  for (const auto& l : f.levels) {
    const std::size_t rec = mvl_field::record(l.slot);
    put32(out, rec + mvl_field::used, l.used);
    put32(out, rec + mvl_field::CRC, l.crc);
    put32(out, rec + mvl_field::RLEWtag, l.tag);
    put32(out, rec + mvl_field::MapSpecials, l.specials);
    for (int p = 0; p < num_planes; ++p) {
      // Taken before the insert below, so it is the offset of the plane's first byte.
      std::uint32_t start = static_cast<std::uint32_t>(out.size());
      std::uint32_t length = static_cast<std::uint32_t>(l.planes[p].size());
      out.insert(out.end(), l.planes[p].begin(), l.planes[p].end());
      // The plane's bytes are already stored, so forced values change the record only and later
      // planes still start after them.
      if (l.force[p]) {
        start = l.start[p];
        length = l.length[p];
      }
      put32(out, planestart_at(l.slot, p), start);
      put32(out, planelength_at(l.slot, p), length);
    }
    std::memset(out.data() + rec + mvl_field::Name, 0, name_size);
    // A name of name_size bytes or more fills the field and leaves no NUL.
    std::memcpy(out.data() + rec + mvl_field::Name, l.name.data(), std::min(name_size, l.name.size()));
  }
  out.insert(out.end(), f.trailing.begin(), f.trailing.end());
  return out;
}
