#include "open_mvl.hpp"

#include <sys/file.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "messages.hpp"

namespace mavpack {

namespace {

// Offsets in a level file are 32-bit: the trailing data of a larger file
// could not be carried over whole.
constexpr std::uint64_t max_convertible_size = UINT32_MAX;

// A conversion reads a one-level file (header and three raw planes, 104,712
// bytes) in one read; kept under the size the allocator would map on its own.
constexpr std::size_t conversion_read_ahead = 112 * 1024;

// Takes the input's conversion lock without waiting (another run that holds
// it is converting the file). The lock lasts as long as `in` stays open.
// False after reporting.
bool lock_input(file_stream& in, const std::string& name, reporter& rep) {
  if (sys_flock(in.fd(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      event e;
      e.kind = event_kind::locked_elsewhere;
      e.path = name;
      e.err = EWOULDBLOCK;  // no failed call: the condition's errno, for callers that keep one
      say(rep, std::move(e));
      errno = EWOULDBLOCK;  // for a caller that words the conflict its own way
    } else {
      say_failure(rep, "flock", name, errno);
      say_about(rep, event_kind::cannot_open, name);
    }
    return false;
  }
  return true;
}

}  // namespace

filehdr_ptr open_mvl_file(const std::string& infile, bool chk, const check_rules& rules, reporter& rep,
                          special_file* special, bool* locked_elsewhere) {
  open_failure why;
  std::unique_ptr<file_stream> stream =
      file_stream::open_read(infile, &why, chk ? conversion_read_ahead : file_stream::default_read_ahead);
  if (special != nullptr) *special = why.special;
  if (!stream) {
    if (why.special != special_file::none) {
      event e;
      e.kind = event_kind::not_regular_file;
      e.path = infile;
      e.special = why.special;
      say(rep, std::move(e));
    } else {
      say_failure(rep, why.call, infile, why.err);
    }
    say_about(rep, event_kind::cannot_open, infile);
    return nullptr;
  }
  // A conversion holds the input's lock from here to its replacement. The
  // size comes from the same moment as the identity checked at the end: the
  // opening, so that any change after it counts.
  file_identity opened = stream->opened();
  if (chk && !lock_input(*stream, infile, rep)) {
    if (locked_elsewhere != nullptr) *locked_elsewhere = errno == EWOULDBLOCK;
    return nullptr;
  }
  if (chk && opened.size > max_convertible_size) {
    say_about(rep, event_kind::too_large, infile);
    return nullptr;
  }
  filehdr_ptr hdr = get_mvl_header(*stream);
  if (!hdr) {
    report_stream_failure(*stream, infile, rep);
    say_about(rep, event_kind::header_unreadable, infile);
    return nullptr;
  }
  hdr->stream = std::move(stream);
  hdr->file_size = opened.size;
  hdr->opened = opened;
  if (!is_mvl_header(*hdr, chk, rules, rep)) {
    delete_filehdr(std::move(hdr));
    say_about(rep, event_kind::not_level_file, infile);
    return nullptr;
  }
  return hdr;
}

}  // namespace mavpack
