// What the library tells its caller while it works. Each event reaches the
// caller's reporter at the moment it happens, so a printer keeps the order
// in which things happened; the library itself never prints.
//
// An event is a fact, not a sentence: its kind and the fields that kind
// fills. Each program words the kinds its own way.
#pragma once

#include <cstddef>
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

// The facts an event can carry besides its kind and level: the members of
// `event` below.
enum class event_field : unsigned {
  none = 0,
  slot = 1u << 0,
  plane = 1u << 1,
  check = 1u << 2,
  call = 1u << 3,
  path = 1u << 4,
  to = 1u << 5,
  err = 1u << 6,
  special = 1u << 7,
  size = 1u << 8,
  offset = 1u << 9,
};
constexpr event_field operator|(event_field a, event_field b) {
  return static_cast<event_field>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool fills(event_field fields, event_field f) {
  return (static_cast<unsigned>(fields) & static_cast<unsigned>(f)) != 0;
}

// The one list of event kinds, one row each: the kind (its name is its id),
// its level and the fields it fills. Both `event_kind` and the table
// `event_kinds` are made from it, so a kind cannot lack its row.
// clang-format off
#define MAVPACK_EVENT_KINDS(X)                                                                                  \
  X(call_failed, detail, call | path | err)  /* a system call failed */                                        \
  /* Converting a file. */                                                                                      \
  X(file_already_compressed, progress, none)    /* every used level is compressed: nothing to do */           \
  X(file_already_decompressed, progress, none)  /* every used level is raw: nothing to do */                  \
  X(starting_level, progress, slot)                                                                             \
  X(reading_plane, detail, slot | plane | size | offset)  /* size: its stored length; offset: its start */     \
  X(plane_already_compressed, detail, slot | plane)                                                             \
  X(plane_needs_compressing, detail, slot | plane)                                                              \
  X(compressed_to, detail, slot | plane | size)  /* size: the new length */                                     \
  X(verify_succeeded, detail, slot | plane)                                                                     \
  X(plane_already_decompressed, detail, slot | plane)                                                           \
  X(plane_needs_decompressing, detail, slot | plane)                                                            \
  X(expand_failed, error, slot | plane)      /* the new stream does not expand */                               \
  X(verify_failed, error, slot | plane)      /* it expands to other bytes */                                    \
  X(compress_failed, error, slot | plane)                                                                       \
  X(decompress_failed, error, slot | plane)  /* the stored stream does not expand */                            \
  X(extra_bytes, detail, size)               /* bytes of trailing data to copy */                               \
  X(extra_copy_failed, error, none)          /* the trailing data could not be copied */                        \
  X(copied_plane_unreadable, error, slot | plane | path)  /* a plane to copy from path cannot be read */         \
  /* Opening a level file. */                                                                                   \
  X(not_regular_file, detail, path | special)  /* a FIFO, device or socket */                                  \
  X(cannot_open, error, path)  /* the file cannot be opened (a call_failed or not_regular_file before says why) */\
  X(locked_elsewhere, error, path | err)  /* err (EWOULDBLOCK): another run holds its lock */                   \
  X(too_large, error, path)               /* larger than 32-bit offsets reach */                                \
  X(header_unreadable, error, path)       /* no whole header could be read */                                   \
  X(plane_check_failed, error, slot | plane | check)                                                            \
  X(level_junked, progress, slot)         /* dropped for failing a check */                                     \
  X(not_level_file, error, path)          /* not a level file, or refused by the strict checks */               \
  /* Writing the new file and putting it in place. */                                                           \
  X(out_of_memory, out_of_memory, none)                                                                         \
  X(header_write_failed, error, none)     /* the new file's header could not be written */                      \
  X(cannot_create_tmp, error, none)       /* the temporary file could not be made */                            \
  X(tmp_permissions_failed, error, none)  /* it could not take the input's permissions */                       \
  X(tmp_sync_failed, error, none)         /* it could not be written to disk */                                 \
  X(tmp_close_failed, error, none)        /* it could not be closed */                                          \
  X(rename_failed, error, path | to)      /* path could not be given the name to */                             \
  X(backup_is_input, error, path | to)    /* to, its backup name, is another name of path itself */             \
  X(tmp_not_removed, error, path)         /* a temporary file that could not be removed stays */                \
  X(directory_sync_failed, error, path)   /* its directory could not be synced (it is in place) */              \
  X(directory_unreadable, error, path)    /* its directory could not be read for numbered backups */            \
  X(changed_while_converting, error, path)  /* it changed since it was opened */                                \
  X(interrupted, error, path)             /* a fatal signal came before it was replaced */                      \
  X(opened_elsewhere, error, path)  /* another process (the one this was forked from) opened and locked it */   \
  X(other_names_kept, progress, path | size)  /* path was replaced; size other (hard) links keep the old file */
// clang-format on

#define MAVPACK_EVENT_KIND(kind, level, fields) kind,
enum class event_kind { MAVPACK_EVENT_KINDS(MAVPACK_EVENT_KIND) };
#undef MAVPACK_EVENT_KIND

struct event_kind_row {
  event_kind kind;
  const char* id;  // the kind's name, stable for scripts and logs that match on it
  msg_level level;
  event_field fields;
};
#define MAVPACK_EVENT_KIND_ROW(kind, level, fields) \
  {event_kind::kind, #kind, msg_level::level, [] {  \
     using enum event_field;                        \
     return fields;                                 \
   }()},
inline constexpr event_kind_row event_kinds[] = {MAVPACK_EVENT_KINDS(MAVPACK_EVENT_KIND_ROW)};
#undef MAVPACK_EVENT_KIND_ROW
inline constexpr std::size_t num_event_kinds = sizeof event_kinds / sizeof event_kinds[0];

// A kind's row is found by its number.
static_assert([] {
  for (std::size_t k = 0; k < num_event_kinds; ++k)
    if (static_cast<std::size_t>(event_kinds[k].kind) != k) return false;
  return true;
}());
constexpr const event_kind_row& row_of(event_kind kind) { return event_kinds[static_cast<std::size_t>(kind)]; }
// The level each kind comes with: row_of(kind).level.
MAVPACK_API msg_level level_of(event_kind kind);

struct event {
  event_kind kind = event_kind::call_failed;
  msg_level level = msg_level::error;  // level_of(kind)
  int slot = -1;                       // the level it concerns, or -1
  int plane = -1;                      // the plane it concerns, or -1
  plane_check check{};                 // plane_check_failed: the check that failed
  // call_failed: the call's name ("rename"); path: the file the event
  // concerns; err: the call's errno, or the errno a condition amounts to
  // (EWOULDBLOCK: another run holds the lock).
  const char* call = nullptr;
  std::string path;
  std::string to;  // rename_failed: the name it was to have; backup_is_input: the backup name
  int err = 0;
  special_file special = special_file::none;  // not_regular_file: what it is
  std::uint64_t size = 0;                     // a length in bytes, or a count: see the kinds
  std::uint64_t offset = 0;                   // reading_plane: where the plane starts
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
