/*
 * Hands the library's events to the caller's reporter with a severity filled in. Each function
 * first asks wants() and returns at once when the reporter declines the kind. Otherwise it takes
 * the severity from level_of(), completes the event and calls report() once. No state is kept
 * here, so events reach the reporter in the order of the calls.
 */
#include "messages.hpp"

#include <utility>

namespace mavpack {

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// at a kind that was added without a severity.
msg_level level_of(event_kind kind) {
  switch (kind) {
    case event_kind::call_failed:
    case event_kind::reading_plane:
    case event_kind::plane_already_compressed:
    case event_kind::plane_needs_compressing:
    case event_kind::compressed_to:
    case event_kind::verify_succeeded:
    case event_kind::plane_already_decompressed:
    case event_kind::plane_needs_decompressing:
    case event_kind::extra_bytes:
    case event_kind::not_regular_file:
      return msg_level::detail;
    case event_kind::file_already_compressed:
    case event_kind::file_already_decompressed:
    case event_kind::starting_level:
    case event_kind::level_junked:
    case event_kind::other_names_kept:
      return msg_level::progress;
    case event_kind::out_of_memory:
      return msg_level::out_of_memory;
    case event_kind::expand_failed:
    case event_kind::verify_failed:
    case event_kind::compress_failed:
    case event_kind::decompress_failed:
    case event_kind::extra_copy_failed:
    case event_kind::copied_plane_unreadable:
    case event_kind::cannot_open:
    case event_kind::locked_elsewhere:
    case event_kind::too_large:
    case event_kind::header_unreadable:
    case event_kind::plane_check_failed:
    case event_kind::not_level_file:
    case event_kind::header_write_failed:
    case event_kind::cannot_create_tmp:
    case event_kind::tmp_permissions_failed:
    case event_kind::tmp_sync_failed:
    case event_kind::tmp_close_failed:
    case event_kind::rename_failed:
    case event_kind::backup_is_input:
    case event_kind::tmp_not_removed:
    case event_kind::directory_sync_failed:
    case event_kind::directory_unreadable:
    case event_kind::changed_while_converting:
    case event_kind::opened_elsewhere:
    case event_kind::interrupted:
      break;
  }
  // The failure kinds break out of the switch to here. A value that matches no case ends here too
  // and counts as an error.
  return msg_level::error;
}

void say(reporter& rep, event e) {
  if (!rep.wants(e.kind)) return;
  // Overwrites any level the caller left in e, so the kind alone decides the severity.
  e.level = level_of(e.kind);
  rep.report(e);
}

void say(reporter& rep, event_kind kind) {
  if (!rep.wants(kind)) return;
  event e;
  e.kind = kind;
  e.level = level_of(kind);
  rep.report(e);
}

void say_at(reporter& rep, event_kind kind, int slot, int plane) {
  if (!rep.wants(kind)) return;
  event e;
  e.kind = kind;
  e.level = level_of(kind);
  e.slot = slot;
  e.plane = plane;
  rep.report(e);
}

void say_about(reporter& rep, event_kind kind, const std::string& path) {
  if (!rep.wants(kind)) return;
  event e;
  e.kind = kind;
  e.level = level_of(kind);
  e.path = path;
  rep.report(e);
}

// err is passed by value, so a later call that changes errno cannot alter what is reported.
void say_failure(reporter& rep, const char* call, const std::string& path, int err) {
  if (!rep.wants(event_kind::call_failed)) return;
  event e;
  e.kind = event_kind::call_failed;
  e.level = level_of(e.kind);
  e.call = call;
  e.path = path;
  e.err = err;
  rep.report(e);
}

}  // namespace mavpack
