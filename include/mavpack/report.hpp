// What the library tells its caller while it works. Each event reaches the
// caller's reporter at the moment it happens, so a printer keeps the order
// in which things happened; the library itself never prints.
//
// An event is a fact, not a sentence: its kind and the fields that kind
// fills. Each program words the kinds its own way.
#pragma once

#include <cstdint>
#include <string>

#include "mavpack/export.hpp"
#include "mavpack/mvlfiles.hpp"

namespace mavpack {

// How much an event matters: a printer shows those at or above its
// threshold (mavpack: -v shows detail, -q only errors).
enum class msg_level : int { detail = 0, progress = 1, error = 3, out_of_memory = 4 };

// What a file that is neither a regular file nor a directory is.
enum class special_file { none, fifo, character_device, block_device, socket };

// Every kind of event, with the fields it fills besides its level.
enum class event_kind {
  call_failed,  // call, path, err: a system call failed

  // Converting a file: slot, and plane where it says so.
  file_already_compressed,     // every used level is compressed: nothing to do
  file_already_decompressed,   // every used level is raw: nothing to do
  starting_level,              // slot
  reading_plane,               // slot, plane, size (stored length), offset (start)
  plane_already_compressed,    // slot, plane
  plane_needs_compressing,     // slot, plane
  compressed_to,               // slot, plane, size (the new length)
  verify_succeeded,            // slot, plane
  plane_already_decompressed,  // slot, plane
  plane_needs_decompressing,   // slot, plane
  expand_failed,               // slot, plane: the new stream does not expand
  verify_failed,               // slot, plane: it expands to other bytes
  compress_failed,             // slot, plane
  decompress_failed,           // slot, plane: the stored stream does not expand
  extra_bytes,                 // size: bytes of trailing data to copy
  extra_copy_failed,           // the trailing data could not be copied
  copied_plane_unreadable,     // slot, plane, path: a plane to copy from path cannot be read

  // Opening a level file: path.
  not_regular_file,  // path, special: a FIFO, device or socket
  cannot_open,       // the file cannot be opened (a call_failed or not_regular_file before says why)
  locked_elsewhere,  // path, err (EWOULDBLOCK): another run holds its lock
  too_large,         // larger than 32-bit offsets reach
  header_unreadable, // no whole header could be read
  plane_check_failed,  // slot, plane, check
  level_junked,        // slot: dropped for failing a check
  not_level_file,      // not a level file, or refused by the strict checks

  // Writing the new file and putting it in place.
  out_of_memory,
  header_write_failed,       // the new file's header could not be written
  cannot_create_tmp,         // the temporary file could not be made
  tmp_permissions_failed,    // it could not take the input's permissions
  tmp_sync_failed,           // it could not be written to disk
  tmp_close_failed,          // it could not be closed
  rename_failed,             // path, to: path could not be given the name to
  backup_is_input,           // path, to: to, its backup name, is another name of path itself
  tmp_not_removed,           // path: a temporary file that could not be removed stays
  directory_sync_failed,     // path: its directory could not be synced (it is in place)
  directory_unreadable,      // path: its directory could not be read for numbered backups
  changed_while_converting,  // path: it changed since it was opened
  interrupted,               // path: a fatal signal came before it was replaced
  opened_elsewhere,          // path: another process (the one this was forked from) opened and locked it
  other_names_kept,          // path, size: path was replaced; its size other (hard) links keep the old file
};

// The level each kind comes with.
MAVPACK_API msg_level level_of(event_kind kind);

struct event {
  event_kind kind = event_kind::call_failed;
  msg_level level = msg_level::error;  // level_of(kind)
  int slot = -1;   // the level it concerns, or -1
  int plane = -1;  // the plane it concerns, or -1
  plane_check check{};  // plane_check_failed: the check that failed
  // call_failed: the call's name ("rename"); path: the file the event
  // concerns; err: the call's errno, or the errno a condition amounts to
  // (EWOULDBLOCK: another run holds the lock).
  const char* call = nullptr;
  std::string path;
  std::string to;  // rename_failed: the name it was to have; backup_is_input: the backup name
  int err = 0;
  special_file special = special_file::none;  // not_regular_file: what it is
  std::uint64_t size = 0;         // a length in bytes, or a count: see the kinds
  std::uint64_t offset = 0;       // reading_plane: where the plane starts
};

class MAVPACK_API reporter {
 public:
  virtual ~reporter() = default;
  virtual void report(const event& e) = 0;
  // Whether events of this kind are worth making: the library asks before
  // it makes one, so that a printer showing only errors costs the
  // conversion nothing per plane. A reporter that says no gets none.
  virtual bool wants(event_kind) const { return true; }
};

// For callers that want only the result.
class MAVPACK_API null_reporter final : public reporter {
 public:
  void report(const event&) override {}
  bool wants(event_kind) const override { return false; }
};

}  // namespace mavpack
