/*
 * Reads level files: open_level_file turns a path into either a fault or a level_file built from
 * the checked header. The header owns the one stream that plane and trailing reads share, so they
 * move the same file position. A plane goes through read_plane, which consults failed_checks,
 * fetches the stored bytes with read_stored and expands them if they are compressed. Small helpers
 * turn planes and hashes of bytes into hex, bytes or words.
 */
#include "level_file_internal.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "messages.hpp"
#include "rle/internal.hpp"
#include "stream.hpp"

namespace mavpack {

char plane_letter(int p) { return plane_letters[p]; }

// Writes 2 * n characters and no terminator, high digit first (0x3A gives "3a"). The returned
// pointer is just past the last one, so a caller can go on writing there.
char* hex_digits(const void* data, std::size_t n, char* out) {
  static constexpr char digits[] = "0123456789abcdef";
  const auto* b = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    *out++ = digits[b[i] >> 4];
    *out++ = digits[b[i] & 15];
  }
  return out;
}

std::string hex_bytes(const void* data, std::size_t n) {
  std::string out(2 * n, '\0');
  hex_digits(data, n, out.data());
  return out;
}

// Through local pointers: a store through a byte pointer might change the
// vectors themselves, which would keep the compiler from vectorising.
std::vector<std::uint8_t> plane_bytes(const std::vector<std::uint16_t>& words) {
  std::vector<std::uint8_t> out(2 * words.size());
  const std::uint16_t* in = words.data();
  std::uint8_t* o = out.data();
  for (std::size_t i = 0, n = words.size(); i < n; ++i) {
    // Low byte first whatever the host's order: the word 0x1234 becomes 34 12.
    o[2 * i] = static_cast<std::uint8_t>(in[i] & 0xFF);
    o[2 * i + 1] = static_cast<std::uint8_t>(in[i] >> 8);
  }
  return out;
}

// The inverse of plane_bytes; bytes must hold 2 * plane_words bytes, as no length is passed to
// check.
std::vector<std::uint16_t> plane_words_of(const std::uint8_t* bytes) {
  std::vector<std::uint16_t> words(plane_words);
  std::uint16_t* o = words.data();
  for (std::uint32_t i = 0; i < plane_words; ++i)
    o[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return words;
}

bool level_planes::all_ok() const {
  for (const plane_data& p : planes)
    if (!p.ok) return false;
  return true;
}

// The failures come out ordered by level, then plane, then the order of plane_checks. Unused slots
// add none.
level_file level_file::impl::make(std::string path, filehdr_ptr hdr) {
  auto i = std::make_unique<impl>();
  i->path = std::move(path);
  i->hdr = std::move(hdr);
  i->opener = ::getpid();
  for (int lvl = 0; lvl < max_levels; ++lvl) {
    if (!level_used(i->hdr->levels[lvl])) continue;
    for (int p = 0; p < num_planes; ++p) {
      // One bit for each check, so a plane that fails two checks adds two entries.
      const unsigned failed = failed_plane_checks(i->hdr->levels[lvl], p, i->hdr->file_size);
      for (const plane_check_entry& c : plane_checks)
        if (failed & check_bit(c.check)) i->failures.push_back({lvl, p, c.check});
    }
  }
  return level_file(std::move(i));
}

level_file::level_file(std::unique_ptr<impl> i) : impl_(std::move(i)) {}
// Defined here, where impl is a complete type, as unique_ptr needs to delete it.
level_file::~level_file() = default;
// A moved-from level_file has a null impl_, so it may only be assigned to or destroyed.
level_file::level_file(level_file&&) noexcept = default;
level_file& level_file::operator=(level_file&&) noexcept = default;

const std::string& level_file::path() const { return impl_->path; }
const mvl_header& level_file::header() const { return *impl_->hdr; }
std::uint64_t level_file::size() const { return impl_->hdr->file_size; }
const std::vector<check_failure>& level_file::failures() const { return impl_->failures; }

std::vector<int> level_file::used_levels() const {
  std::vector<int> out;
  for (int lvl = 0; lvl < max_levels; ++lvl)
    if (level_used(impl_->hdr->levels[lvl])) out.push_back(lvl);
  return out;
}

// Neither index is checked here; callers keep lvl and p in range.
unsigned level_file::failed_checks(int lvl, int p) const {
  return failed_plane_checks(impl_->hdr->levels[lvl], p, impl_->hdr->file_size);
}

byte_extent trailing_extent(const mvl_header& hdr, std::uint64_t file_size, trailing_from from) {
  const std::uint64_t last = last_mvl_byte(hdr);
  // With past_header the start never falls inside the header, even when last_mvl_byte gives less
  // than header_size. Given a start of 5000, a file of 5120 bytes has 120 trailing bytes, and one
  // of 4000 has none, the unsigned difference not being taken.
  const std::uint64_t start =
      from == trailing_from::past_header ? std::max<std::uint64_t>(last, header_size) : last;
  return {start, file_size > start ? file_size - start : 0};
}

byte_extent level_file::trailing() const { return trailing_extent(*impl_->hdr, size()); }

bool level_file::opened_in_this_process() const { return impl_->opener == ::getpid(); }

// The string is emptied on failure, so a partly filled one never reaches the caller.
bool level_file::read_trailing(std::string& out, int* err) {
  out.assign(trailing().length, '\0');
  if (read_trailing(0, out.size(), out.data(), err)) return true;
  out.clear();
  return false;
}

bool level_file::read_trailing(std::uint64_t from, std::uint64_t length, char* out, int* err) {
  const byte_extent t = trailing();
  if (err != nullptr) *err = 0;
  // Compared by subtraction so that from + length cannot wrap: of 100 bytes, from 90 with length
  // 20 is refused because 20 > 10. *err stays 0 here, which tells a bad range from a stream
  // failure.
  if (from > t.length || length > t.length - from) return false;
  file_stream& s = *impl_->hdr->stream;
  // An empty range succeeds without touching the stream.
  if (length == 0 || (s.seek(t.offset + from) && s.read_block(out, length))) return true;
  if (err != nullptr) *err = s.failure().err;
  return false;
}

// buffer must have room for planelength[p] bytes. *length is left alone on a refusal but already
// set when the read itself fails.
bool level_file::read_stored(int lvl, int p, std::uint8_t* buffer, std::uint32_t* length) {
  const MVLMAP& m = impl_->hdr->levels[lvl];
  if (!level_used(m) || failed_checks(lvl, p) != 0) return false;
  *length = m.planelength[p];
  return read_mvl_plane(*impl_->hdr->stream, buffer, m.planestart[p], m.planelength[p]);
}

level_file_opening open_level_file(const std::string& path, reporter& rep) {
  level_file_opening res;
  open_failure why;
  std::unique_ptr<file_stream> stream = file_stream::open_read(path, &why);
  // Tested before the general failure, since the stream is null in both cases. Only the general
  // one is reported through rep; the other faults are just returned.
  if (!stream && why.special != special_file::none) {
    res.fault = opening_fault::special;
    res.special = why.special;
    return res;
  }
  if (!stream) {
    say_failure(rep, why.call, path, why.err);
    res.fault = opening_fault::cannot_open;
    res.call = why.call;
    res.err = why.err;
    return res;
  }
  // A directory can be opened for reading, so its mode is looked at before a header is read from
  // it.
  if (S_ISDIR(stream->opened().mode)) {
    res.fault = opening_fault::directory;
    res.err = EISDIR;  // as opening it for writing says
    return res;
  }
  filehdr_ptr hdr = get_mvl_header(*stream);
  if (!hdr) {
    res.fault = opening_fault::no_header;
    return res;
  }
  if (!has_level_signature(*hdr)) {
    res.fault = opening_fault::no_signature;
    return res;
  }
  // Set before impl::make, whose plane checks compare against file_size. The stream is moved last
  // because opened() is read from it first.
  hdr->file_size = stream->opened().size;
  hdr->opened = stream->opened();
  hdr->stream = std::move(stream);
  res.file.emplace(level_file::impl::make(path, std::move(hdr)));
  return res;
}

std::vector<std::uint8_t> empty_level_file(const char (&signature)[4]) {
  std::vector<std::uint8_t> bytes(header_size, 0);
  // The signature is four bytes with no terminator; sizeof sees the array, not a pointer.
  std::memcpy(bytes.data() + mvl_field::sig, signature, sizeof signature);
  for (int i = 0; i < 4; ++i)
    bytes[mvl_field::version + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(mvl_version) >> (8 * i));
  return bytes;
}

namespace {

// Room for the stored bytes of a compressed plane, for every plane one
// call reads.
struct plane_buffers {
  std::unique_ptr<std::uint8_t[]> stored{new std::uint8_t[raw_plane_size]};
};

// The plane's bytes, little-endian words, read or expanded straight into
// the words: on a little-endian host they are the words already.
void words_from_little_endian(std::vector<std::uint16_t>& words) {
  if constexpr (std::endian::native != std::endian::little) {
    for (std::uint16_t& w : words) w = static_cast<std::uint16_t>(w >> 8 | w << 8);
  }
}

plane_data read_plane(level_file& file, int lvl, int p, plane_buffers& buf) {
  plane_data out;
  if (const unsigned failed = file.failed_checks(lvl, p); failed != 0) {
    for (const plane_check_entry& c : plane_checks)
      if (failed & check_bit(c.check)) {
        out.fault = plane_fault::failed_check;
        out.check = c.check;
        break;
      }
    return out;
  }
  const std::uint32_t length = file.level(lvl).planelength[p];
  std::vector<std::uint16_t> words(plane_words);
  auto* bytes = reinterpret_cast<std::uint8_t*>(words.data());
  // A raw plane is read straight into the words, saving a copy. A compressed one needs the
  // separate buffer because its expansion writes to the words.
  std::uint8_t* stored = stored_raw(length) ? bytes : buf.stored.get();
  std::uint32_t got = 0;
  if (!file.read_stored(lvl, p, stored, &got)) {
    out.fault = plane_fault::unreadable;
    return out;
  }
  // The expansion is thrown away when it fails: one pass will do.
  if (!stored_raw(length) &&
      !RLEW_ExpandOnePass(stored, bytes, static_cast<std::uint16_t>(length),
                          static_cast<std::uint16_t>(raw_plane_size), stream_tag(file.level(lvl)))) {
    out.fault = plane_fault::bad_stream;
    return out;
  }
  // Until here the words hold file-order bytes on both paths, so the swap is done once, after
  // reading or expanding.
  words_from_little_endian(words);
  out.words = std::move(words);
  out.ok = true;
  return out;
}

}  // namespace

level_planes read_level_planes(level_file& file, int lvl) {
  level_planes result;
  result.level = lvl;
  plane_buffers buf;
  // A plane that fails does not stop the others; each carries its own fault, and all_ok sums them
  // up.
  for (int p = 0; p < num_planes; ++p) result.planes[p] = read_plane(file, lvl, p, buf);
  return result;
}

std::optional<plane_data> read_level_plane(level_file& file, int lvl, int p) {
  // The range of lvl is tested before it indexes the levels. nullopt means no such plane, while
  // one that exists but cannot be read comes back with its fault.
  if (lvl < 0 || lvl >= max_levels || !level_used(file.level(lvl)) || p < 0 || p >= num_planes)
    return std::nullopt;
  plane_buffers buf;
  return read_plane(file, lvl, p, buf);
}

}  // namespace mavpack
