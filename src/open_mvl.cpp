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
// False after reporting, with the errno in *err (EWOULDBLOCK: another run
// holds the lock).
bool lock_input(file_stream& in, const std::string& name, reporter& rep, int* err) {
  if (sys_flock(in.fd(), LOCK_EX | LOCK_NB) != 0) {
    *err = errno;
    if (errno == EWOULDBLOCK) {
      event e;
      e.kind = event_kind::locked_elsewhere;
      e.path = name;
      e.err = EWOULDBLOCK;  // no failed call: the condition's errno, for callers that keep one
      say(rep, std::move(e));
    } else {
      say_failure(rep, "flock", name, errno);
      say_about(rep, event_kind::cannot_open, name);
    }
    return false;
  }
  return true;
}

// The reason for a caller that words its own messages.
void tell(locked_opening* why, locked_opening_fault fault, const char* call = nullptr, int err = 0) {
  if (why == nullptr) return;
  why->fault = fault;
  why->call = call;
  why->err = err;
}

}  // namespace

filehdr_ptr open_mvl_file(const std::string& infile, bool chk, const check_rules& rules, reporter& rep,
                          locked_opening* why) {
  open_failure failed;
  std::unique_ptr<file_stream> stream =
      file_stream::open_read(infile, &failed, chk ? conversion_read_ahead : file_stream::default_read_ahead);
  if (!stream) {
    if (failed.special != special_file::none) {
      event e;
      e.kind = event_kind::not_regular_file;
      e.path = infile;
      e.special = failed.special;
      say(rep, std::move(e));
      tell(why, locked_opening_fault::special);
      if (why != nullptr) why->special = failed.special;
    } else {
      say_failure(rep, failed.call, infile, failed.err);
      tell(why, locked_opening_fault::cannot_open, failed.call, failed.err);
    }
    say_about(rep, event_kind::cannot_open, infile);
    return nullptr;
  }
  // A conversion holds the input's lock from here to its replacement. The
  // size comes from the same moment as the identity checked at the end: the
  // opening, so that any change after it counts.
  file_identity opened = stream->opened();
  int lock_err = 0;
  if (chk && !lock_input(*stream, infile, rep, &lock_err)) {
    if (lock_err == EWOULDBLOCK)
      tell(why, locked_opening_fault::locked_elsewhere, nullptr, lock_err);
    else
      tell(why, locked_opening_fault::cannot_open, "flock", lock_err);
    return nullptr;
  }
  if (chk && opened.size > max_convertible_size) {
    say_about(rep, event_kind::too_large, infile);
    tell(why, locked_opening_fault::too_large);
    return nullptr;
  }
  filehdr_ptr hdr = get_mvl_header(*stream);
  if (!hdr) {
    report_stream_failure(*stream, infile, rep);
    say_about(rep, event_kind::header_unreadable, infile);
    tell(why, locked_opening_fault::no_header, stream->failure().call, stream->failure().err);
    return nullptr;
  }
  hdr->stream = std::move(stream);
  hdr->file_size = opened.size;
  hdr->opened = opened;
  if (!is_mvl_header(*hdr, chk, rules, rep)) {
    delete_filehdr(std::move(hdr));
    say_about(rep, event_kind::not_level_file, infile);
    tell(why, locked_opening_fault::fails_checks);
    return nullptr;
  }
  return hdr;
}

}  // namespace mavpack
