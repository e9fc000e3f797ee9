// A level file opened for reading only: its header, its used levels, the
// sanity checks' results as data, the trailing data's extent, and a level's
// planes as words. Also the small conversions every reader of levels needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mavpack/export.hpp"
#include "mavpack/mvlfiles.hpp"
#include "mavpack/report.hpp"

namespace mavpack {

constexpr int map_side = 128;                              // cells a row and rows a plane
constexpr std::uint32_t plane_words = raw_plane_size / 2;  // 16384 = map_side²

// "W", "S" or "I".
MAVPACK_API char plane_letter(int p);
// Two lower-case hex digits a byte. hex_digits writes the 2n digits at out
// (for a caller that builds its output in a buffer) and returns their end.
MAVPACK_API std::string hex_bytes(const void* data, std::size_t n);
MAVPACK_API char* hex_digits(const void* data, std::size_t n, char* out);
// A plane's 16,384 words as its 32,768 little-endian bytes, and back; bytes
// must hold raw_plane_size bytes.
MAVPACK_API std::vector<std::uint8_t> plane_bytes(const std::vector<std::uint16_t>& words);
MAVPACK_API std::vector<std::uint16_t> plane_words_of(const std::uint8_t* bytes);

// One failed sanity check; plane_check_id(check) names it for scripts.
struct check_failure {
  int level = 0;
  int plane = 0;
  plane_check check{};
};

struct byte_extent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Why a plane could not be read.
enum class plane_fault {
  none,
  failed_check,  // it fails a sanity check: plane_data::check, the first in table order
  unreadable,    // its bytes could not be read
  bad_stream,    // it does not expand to 32768 bytes with the level's stream tag
};

struct plane_data {
  bool ok = false;
  plane_fault fault = plane_fault::none;  // why not ok
  plane_check check{};                    // failed_check: which one
  std::vector<std::uint16_t> words;       // plane_words words when ok, row by row
  std::uint16_t at(int x, int y) const { return words[static_cast<std::size_t>(y) * map_side + x]; }
};

struct level_planes {
  int level = 0;
  plane_data planes[num_planes];
  MAVPACK_API bool all_ok() const;
};

// Only open_level_file makes one, so a level_file always has its header and
// the stream it was read from; no sanity check refuses it, its failures are
// data, and each plane is judged when it is read. Reads of one object take
// turns (they share its stream); different objects may be read from
// different threads.
class MAVPACK_API level_file {
 public:
  ~level_file();
  level_file(level_file&&) noexcept;
  level_file& operator=(level_file&&) noexcept;

  const std::string& path() const;
  const mvl_header& header() const;
  const MVLMAP& level(int lvl) const { return header().levels[lvl]; }
  std::uint64_t size() const;
  std::vector<int> used_levels() const;
  // Every failed check of every used level, in slot, plane and table order.
  const std::vector<check_failure>& failures() const;
  // Bits check_bit(c) of the checks plane p of level lvl fails.
  unsigned failed_checks(int lvl, int p) const;
  // After the plane that starts last; empty when the file ends before it.
  byte_extent trailing() const;
  // The trailing data's bytes into out, read through the file as it was
  // opened, whatever its name holds by now. False when they cannot be read,
  // with the errno of the failed call in *err, or 0 when the file ended
  // before them.
  bool read_trailing(std::string& out, int* err = nullptr);
  // The same for `length` bytes of it from its byte `from` on, into out,
  // so that a caller need not hold all of a large file's; false (err 0)
  // also when they are not all within it.
  bool read_trailing(std::uint64_t from, std::uint64_t length, char* out, int* err = nullptr);
  // Whether this process opened the file. A child made by fork() shares the
  // opener's stream position (and the lock of a locked file): it must not
  // read, lock or replace through it, but open the file again.
  bool opened_in_this_process() const;

  // The stored bytes of plane p of used level lvl into buffer (a plane's
  // room): false when the plane fails a check or cannot be read.
  bool read_stored(int lvl, int p, std::uint8_t* buffer, std::uint32_t* length);

  struct impl;  // the library's own: the header record and its stream

 private:
  MAVPACK_HIDDEN explicit level_file(std::unique_ptr<impl> i);
  std::unique_ptr<impl> impl_;
};

// Why a file is no level file to read.
enum class opening_fault {
  none,
  cannot_open,   // a system call failed: call and err
  special,       // a FIFO, device or socket: special
  directory,     // err is EISDIR
  no_header,     // no whole header of version 257
  no_signature,  // the signature does not begin with "MV"
};

// What open_level_file gives: the file, or why it is no level file to read.
struct level_file_opening {
  std::optional<level_file> file;
  opening_fault fault = opening_fault::none;
  special_file special = special_file::none;
  const char* call = nullptr;
  int err = 0;  // the errno that goes with the fault: the failed call's, EISDIR for a directory; else 0
};

// Opens path read-only and reads its header: refused only when it cannot be
// opened, is a directory, FIFO, device or socket, or has no header of
// version 257 with a signature that begins with "MV".
MAVPACK_API level_file_opening open_level_file(const std::string& path, reporter& rep);

// A level file without levels: the header alone, with the signature given,
// version 257 and 100 empty records, as its bytes.
MAVPACK_API std::vector<std::uint8_t> empty_level_file(const char (&signature)[4]);

// Reads the three planes of used level lvl. A stored length of 32768 is a
// raw plane; any other is expanded with the level's stream tag. A plane
// that fails a sanity check, cannot be read or does not expand to 32768
// bytes is left not ok with its problem; the others are still read.
MAVPACK_API level_planes read_level_planes(level_file& file, int lvl);

// Reads plane p of used level lvl alone, as read_level_planes reads each of
// the three, for a reader that needs only that one: nothing of the others
// is read or expanded. nullopt when there is no such plane to read: lvl is
// no slot from 0 to 99 or an empty one, or p is no plane from 0 to 2.
MAVPACK_API std::optional<plane_data> read_level_plane(level_file& file, int lvl, int p);

}  // namespace mavpack
