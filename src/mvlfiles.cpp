/*
 * Reads, writes and checks the header of a level file and reads single planes. A header is a
 * signature block, a version and max_levels fixed-size records, built up from little-endian 16-bit
 * and 32-bit numbers. get_mvl_header() parses it into a new filehdr but leaves the record's stream
 * and file_size for the caller to fill in. That has to happen before is_mvl_header(), which
 * measures planes against file_size and may drop levels by clearing their used field. Write errors
 * are gathered in the stream and looked at after a group of writes, not after each byte.
 */
#include "mvlfiles_internal.hpp"

#include <cstring>
#include <new>
#include <utility>

#include "messages.hpp"

namespace mavpack {

namespace {

// A missing byte enters the sum as -1, so the end of the file reads as
// 0xFEFF (both bytes missing) or 0xFF00 + first byte.
std::uint16_t get16(file_stream& where) {
  // Two statements fix the order of the reads; inside one expression the compiler could call
  // get_byte() for either byte first.
  int r1 = where.get_byte();
  int r2 = where.get_byte();
  return static_cast<std::uint16_t>(r1 + r2 * 256);
}

std::uint32_t get32(file_stream& where) {
  std::uint32_t low = get16(where);
  // The low half is stored first. At the end of the file both halves read as 0xFEFF, which gives
  // 0xFEFFFEFF and not zero.
  std::uint32_t high = get16(where);
  return low + high * 65536u;
}

void put16(file_stream& where, std::uint16_t value) {
  where.put_byte(static_cast<std::uint8_t>(value & 0xFF));
  where.put_byte(static_cast<std::uint8_t>(value >> 8));
}

void put32(file_stream& where, std::uint32_t value) {
  put16(where, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(where, static_cast<std::uint16_t>(value >> 16));
}

// Reads byte by byte so that a file ending inside the name keeps the bytes
// that are there and leaves the rest as they were.
void read_name(file_stream& where, char* name) {
  // A name may fill all 24 bytes and then has no terminating zero, so it must be read with a
  // bound, as level_name() does.
  for (int i = 0; i < 24; ++i) {
    int c = where.get_byte();
    if (c < 0) return;
    name[i] = static_cast<char>(c);
  }
}

// The order of these reads is the layout on disk and must match write_1_header() field for field.
// Nothing is checked here; get_mvl_header() looks at the stream's error state after each record.
void read_1_header(filehdr& hdr, int lvl, file_stream& where) {
  MVLMAP& m = hdr.levels[lvl];
  m.used = get32(where);
  m.CRC = get32(where);
  m.RLEWtag = get32(where);
  m.MapSpecials = get32(where);
  for (auto& s : m.planestart) s = get32(where);
  for (auto& l : m.planelength) l = get32(where);
  read_name(where, m.Name);
}

bool write_1_header(const filehdr& hdr, int lvl, file_stream& where) {
  const MVLMAP& m = hdr.levels[lvl];
  put32(where, m.used);
  put32(where, m.CRC);
  put32(where, m.RLEWtag);
  put32(where, m.MapSpecials);
  for (auto s : m.planestart) put32(where, s);
  for (auto l : m.planelength) put32(where, l);
  where.write_block(m.Name, sizeof m.Name);
  // The results of the single writes are not looked at; this one test of the stream's error state
  // covers the whole record.
  return !where.error();
}

// Reports one failed check and returns whether the file may still be accepted: true in lenient
// mode, false in strict mode, and true again in strict mode with rules.junk, after the level has
// been dropped.
bool duff_level(filehdr& in, int lvl, int plane, bool stringent, const check_rules& rules, plane_check check,
                reporter& rep) {
  event e;
  e.kind = event_kind::plane_check_failed;
  e.slot = lvl;
  e.plane = plane;
  e.check = check;
  say(rep, std::move(e));
  if (!stringent) return true;
  if (!rules.junk) return false;
  say_at(rep, event_kind::level_junked, lvl);
  in.levels[lvl].used = 0;
  return true;
}

}  // namespace

filehdr_ptr make_filehdr() {
  // The braces zero the fields, so a name cut short by the end of the file is padded with zeros.
  // The nothrow form turns exhausted memory into a null pointer.
  filehdr_ptr hdr(new (std::nothrow) filehdr{});
  return hdr;
}

void delete_filehdr(filehdr_ptr oldone) { oldone.reset(); }

filehdr_ptr get_mvl_header(file_stream& where) {
  filehdr_ptr hdr = make_filehdr();
  if (!hdr) return nullptr;
  if (!where.read_block(hdr->sig, sizeof hdr->sig)) return nullptr;
  hdr->version = static_cast<std::int32_t>(get32(where));
  // Version 257 is stored as the bytes 01 01 00 00. The signature's letters are not compared here
  // but in has_level_signature().
  if (hdr->version != mvl_version) return nullptr;
  for (int lvl = 0; lvl < max_levels && !where.error(); ++lvl) read_1_header(*hdr, lvl, where);
  if (where.error()) return nullptr;
  return hdr;
}

bool put_mvl_header(const filehdr& hdr, file_stream& where) {
  if (!where.write_block(hdr.sig, sizeof hdr.sig)) return false;
  put32(where, static_cast<std::uint32_t>(hdr.version));
  if (where.error()) return false;
  bool res = true;
  for (int lvl = 0; lvl < max_levels && res && !where.error(); ++lvl) res = write_1_header(hdr, lvl, where);
  return res;
}

// The header has a fixed size, so writing it again from offset 0 replaces the old one without
// moving the planes. The stream is left just behind the header.
bool update_mvl_header(file_stream& ofd, const filehdr& newhdr) {
  if (!ofd.seek(0)) return false;
  return put_mvl_header(newhdr, ofd);
}

bool read_mvl_plane(file_stream& fd, std::uint8_t* buffer, std::uint32_t offset, std::uint32_t length) {
  // Planes stored back to back need no seek. The position is 64-bit: cut to
  // 32 bits, one past 4 GiB could pass for `offset`, so it always seeks.
  if (static_cast<std::uint32_t>(fd.tell()) != offset || fd.tell() > UINT32_MAX) {
    if (!fd.seek(offset)) return false;
  }
  // An empty plane counts as a failure, so a caller does not take an untouched buffer for plane
  // data.
  if (length == 0) return false;
  return fd.read_block(buffer, length);
}

// One plane that is not stored raw is enough to make the level count as compressed.
bool is_compressed(const mvl_header& what, int lvl) {
  for (auto len : what.levels[lvl].planelength)
    if (!stored_raw(len)) return true;
  return false;
}

// With testcompr true, each used level needs at least one compressed plane; with false, all its
// planes must be raw. A file without a used level passes either way.
bool all_planes_done(const mvl_header& hdr, bool testcompr) {
  for (const MVLMAP& m : hdr.levels) {
    if (!level_used(m)) continue;
    // m has to be a reference into hdr.levels for this subtraction to give the level's index.
    int lvl = static_cast<int>(&m - hdr.levels);
    if (is_compressed(hdr, lvl) != testcompr) return false;
  }
  return true;
}

std::uint64_t last_mvl_byte(const mvl_header& hdr) {
  std::uint32_t bigstart = 0;
  std::uint64_t result = 0;
  for (const MVLMAP& m : hdr.levels) {
    if (!level_used(m)) continue;
    for (int p = 0; p < num_planes; ++p) {
      // The plane that starts last decides, not the one that ends last: planes at 100 (length 50)
      // and 200 (length 10) give 210. For equal starts the first one found stays. The sum is
      // 64-bit so that it cannot wrap. Without a used level the result is 0.
      if (m.planestart[p] > bigstart) {
        bigstart = m.planestart[p];
        result = std::uint64_t{m.planestart[p]} + m.planelength[p];
      }
    }
  }
  return result;
}

std::string level_name(const MVLMAP& m) { return std::string(m.Name, strnlen(m.Name, sizeof m.Name)); }

bool has_level_signature(const mvl_header& hdr) {
  return std::strncmp(hdr.sig, "MV", 2) == 0 && hdr.version == mvl_version;
}

unsigned failed_plane_checks(const MVLMAP& m, int p, std::uint64_t file_size) {
  const std::uint32_t start = m.planestart[p];
  const std::uint32_t length = m.planelength[p];
  unsigned failed = 0;
  if (start & 1) failed |= check_bit(plane_check::odd_start);
  if (length & 1) failed |= check_bit(plane_check::odd_length);
  if (length > raw_plane_size) failed |= check_bit(plane_check::too_long);
  if (length == 0) failed |= check_bit(plane_check::zero_length);
  // Added in 64 bits: start 4294967294 with length 4 would wrap to 2 in 32 bits and pass. A plane
  // that ends exactly at file_size is accepted.
  if (std::uint64_t{start} + length > file_size) failed |= check_bit(plane_check::past_eof);
  return failed;
}

// The check's number is the index, so plane_checks must list its entries in the order of the
// enumerators.
const char* plane_check_id(plane_check check) { return plane_checks[static_cast<int>(check)].id; }

bool is_mvl_header(filehdr& what, bool stringent, const check_rules& rules, reporter& rep) {
  if (!has_level_signature(what)) return false;
  bool res = true;
  for (int lvl = 0; res && lvl < max_levels; ++lvl) {
    // Every failed check of a level is reported, also after the first has
    // failed the file or junked the level; a failed file stops at that level.
    const MVLMAP m = what.levels[lvl];
    if (!level_used(m)) continue;
    for (int p = 0; p < num_planes; ++p) {
      const unsigned failed = failed_plane_checks(m, p, what.file_size);
      // Each failure overwrites res, which loses nothing: stringent and rules stay the same during
      // the call, so duff_level() gives the same answer every time.
      for (const plane_check_entry& c : plane_checks)
        if (failed & check_bit(c.check)) res = duff_level(what, lvl, p, stringent, rules, c.check, rep);
    }
  }
  return res;
}

}  // namespace mavpack
