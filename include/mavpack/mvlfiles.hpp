// Level file layout: the header record, queries on it and the sanity
// checks.
//
// On disk: a 6408-byte header (4-byte signature, 32-bit version 257, then
// 100 level records of 64 bytes), plane data wherever the records point,
// and trailing data after the plane that starts last. All numbers are
// little-endian and move one byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mavpack/export.hpp"

namespace mavpack {

constexpr int max_levels = 100;
constexpr int num_planes = 3;
constexpr std::uint32_t raw_plane_size = 0x8000;
constexpr std::uint32_t level_record_size = 64;
constexpr std::uint32_t header_size = 8 + max_levels * level_record_size;  // 6408
constexpr std::int32_t mvl_version = 0x101;
constexpr std::size_t name_size = 24;

// Where each field stands: in the header, and inside a level record. The
// header code moves the fields in this order; byte builders address them.
namespace mvl_field {
constexpr std::size_t sig = 0;
constexpr std::size_t version = 4;
constexpr std::size_t records = 8;
constexpr std::size_t used = 0;
constexpr std::size_t CRC = 4;
constexpr std::size_t RLEWtag = 8;
constexpr std::size_t MapSpecials = 12;
constexpr std::size_t planestart = 16;   // one 32-bit start per plane
constexpr std::size_t planelength = 28;  // one 32-bit length per plane
constexpr std::size_t Name = 40;
constexpr std::size_t record(int lvl) { return records + level_record_size * static_cast<std::size_t>(lvl); }
}  // namespace mvl_field
static_assert(mvl_field::Name + name_size == level_record_size);
static_assert(mvl_field::record(max_levels) == header_size);

struct MVLMAP {
  std::uint32_t used;
  std::uint32_t CRC;
  std::uint32_t RLEWtag;
  std::uint32_t MapSpecials;
  std::uint32_t planestart[num_planes];
  std::uint32_t planelength[num_planes];
  char Name[name_size];  // not necessarily NUL-terminated
};

// The used-level test: a record whose `used` is zero is an empty slot,
// whatever its other fields hold.
constexpr bool level_used(const MVLMAP& m) { return m.used != 0; }

// The tag the plane streams of a level are coded with: the low half of its
// 32-bit RLEWtag field.
constexpr std::uint16_t stream_tag(std::uint32_t RLEWtag) { return static_cast<std::uint16_t>(RLEWtag & 0xFFFF); }
constexpr std::uint16_t stream_tag(const MVLMAP& m) { return stream_tag(m.RLEWtag); }

// The tag a used level is recorded with once a plane of it is compressed:
// a tag below 0x500 becomes 0xBEEF. It is a rule of the format, not of one
// program: every writer of compressed planes (the conversion, the edits,
// the import) and every reader that compares records (mvlmap diff) apply
// it, so it stands here beside the tag it changes.
constexpr std::uint32_t recorded_rlewtag(std::uint32_t tag) { return tag < 0x500 ? 0xBEEF : tag; }

// A plane is stored raw exactly when its stored length is a whole plane's,
// 32,768 bytes; any other length is an RLEW stream.
constexpr bool stored_raw(std::uint32_t planelength) { return planelength == raw_plane_size; }
constexpr bool plane_stored_raw(const MVLMAP& m, int p) { return stored_raw(m.planelength[p]); }

// The planes' letters, in plane order: W (walls), S (sprites), I (info).
inline constexpr char plane_letters[num_planes + 1] = "WSI";

// The level's name as text: its bytes up to the first zero, at most 24.
MAVPACK_API std::string level_name(const MVLMAP& m);

// The header record alone, as it stands on disk: no stream, no file.
struct mvl_header {
  char sig[4];
  std::int32_t version;
  MVLMAP levels[max_levels];
};

MAVPACK_API bool is_compressed(const mvl_header& what, int lvl);
MAVPACK_API bool all_planes_done(const mvl_header& hdr, bool testcompr);
// The end of the plane that starts last among the used levels, summed in 64
// bits so that a plane reaching past 2^32 ends past any file this tool reads.
MAVPACK_API std::uint64_t last_mvl_byte(const mvl_header& hdr);
// A level file's signature begins with "MV" and its version is 257.
MAVPACK_API bool has_level_signature(const mvl_header& hdr);

// The five sanity checks on one plane, in the order they are tested.
enum class plane_check { odd_start, odd_length, too_long, zero_length, past_eof };
constexpr int num_plane_checks = 5;
constexpr unsigned check_bit(plane_check c) { return 1u << static_cast<unsigned>(c); }

// The one table of the checks, in the order they are tested and reported,
// with a stable id for scripts that match on it. Each program words a
// failure itself.
struct plane_check_entry {
  plane_check check;
  const char* id;
};
inline constexpr plane_check_entry plane_checks[num_plane_checks] = {
    {plane_check::odd_start, "odd_start"}, {plane_check::odd_length, "odd_length"},
    {plane_check::too_long, "too_long"},   {plane_check::zero_length, "zero_length"},
    {plane_check::past_eof, "past_eof"},
};
// A check's entry is found by its number.
static_assert([] {
  for (int c = 0; c < num_plane_checks; ++c)
    if (static_cast<int>(plane_checks[c].check) != c) return false;
  return true;
}());

// Bit check_bit(check) is set for every check plane p of m fails in a file
// of file_size bytes. A pure query: the listing and other readers share it.
MAVPACK_API unsigned failed_plane_checks(const MVLMAP& m, int p, std::uint64_t file_size);
MAVPACK_API const char* plane_check_id(plane_check check);

// What the strict checks do with a level that fails them.
struct check_rules {
  bool junk = false;  // drop the level (used = 0) instead of failing the file
};

}  // namespace mavpack
