// mvlmap's and the Python module's words for the library's events: clauses
// that follow "FILE: level 3: plane S: ", in their own words. mavpack's
// sentences are its own (mavpack/printer.cpp) and are not repeated here.
#include <cstring>

#include "fact_words.hpp"

using namespace mavpack;

namespace fact_words {

namespace {

// Gives the call's name, its path and the system's reason. It reads e.err as an errno value, so
// the event must keep the one the failed call left; strerror's text is copied at once because a
// later call may overwrite it.
std::string failed_call(const event& e) {
  return std::string(e.call).append(" ").append(e.path).append(": ") + std::strerror(e.err);
}

// Only 1 takes the singular: 1 gives "1 other name", while 0 and 2 give "0 other names" and "2
// other names".
std::string other_names(std::uint64_t n) {
  return "the old file stays under " + std::to_string(n) + (n == 1 ? " other name" : " other names");
}

}  // namespace

// Picks the clause by kind and reads just the fields that kind uses, so the others may hold
// anything. The meaning of e.size changes with the kind: bytes to read, bytes after compression,
// bytes of trailing data, or a count of names. The clause has no final full stop and does not say
// which level or plane it is about; the caller puts that before it.
std::string event_words(const event& e) {
  // Made once for the three kinds that print a byte count; the count of other names goes to
  // other_names as a number, which has to compare it with 1.
  const std::string size = std::to_string(e.size);
  switch (e.kind) {
    // This is the one kind that gives the system's reason; rename_failed and the temporary file
    // kinds say what failed but not why.
    case event_kind::call_failed: return failed_call(e);
    case event_kind::file_already_compressed: return "every used level is compressed already";
    case event_kind::file_already_decompressed: return "every used level is raw already";
    case event_kind::starting_level: return "converting";
    case event_kind::reading_plane: return "reading " + size + " bytes at offset " + std::to_string(e.offset);
    case event_kind::plane_already_compressed: return "compressed already";
    case event_kind::plane_needs_compressing: return "to be compressed";
    case event_kind::compressed_to: return "compressed to " + size + " bytes";
    case event_kind::verify_succeeded: return "expands back to its own bytes";
    case event_kind::plane_already_decompressed: return "raw already";
    case event_kind::plane_needs_decompressing: return "to be expanded";
    case event_kind::expand_failed: return "its compressed stream does not expand";
    // Here the stream did expand but the bytes differ, while expand_failed means that it did not
    // expand at all. Keep the two wordings apart, as they tell a reader different things.
    case event_kind::verify_failed: return "its compressed stream expands to other bytes";
    case event_kind::compress_failed: return "cannot be compressed";
    case event_kind::decompress_failed: return "its stored stream does not expand";
    case event_kind::extra_bytes: return size + " bytes of trailing data to copy";
    case event_kind::extra_copy_failed: return "the trailing data could not be copied";
    case event_kind::copied_plane_unreadable: return "the plane to copy cannot be read in " + e.path;
    case event_kind::not_regular_file:
      // The event must carry the kind of special file: a FIFO reads "p is a FIFO, not a regular
      // file", but none would put "a regular file" in that place.
      return e.path + " is " + special_file_words(e.special) + ", not a regular file";
    case event_kind::cannot_open: return "cannot be opened";
    case event_kind::locked_elsewhere: return e.path + " is locked: another run is converting or editing it";
    case event_kind::too_large: return "is larger than the 32-bit offsets of a level file reach";
    case event_kind::header_unreadable: return "has no whole header of version 257";
    // Uses the same words as a plane fault with a failed check, so a plane is described alike
    // whether an event or a read reports it.
    case event_kind::plane_check_failed: return check_words(e.check);
    case event_kind::level_junked: return "dropped: it fails a check";
    case event_kind::not_level_file: return "is not a level file, or fails the strict checks";
    case event_kind::out_of_memory: return "out of memory";
    case event_kind::header_write_failed: return "the new file's header could not be written";
    case event_kind::cannot_create_tmp: return "the temporary file could not be made";
    case event_kind::tmp_permissions_failed: return "the temporary file could not take the file's permissions";
    case event_kind::tmp_sync_failed: return "the temporary file could not be written to disk";
    case event_kind::tmp_close_failed: return "the temporary file could not be closed";
    case event_kind::rename_failed: return "could not rename " + e.path + " to " + e.to;
    // The name shown is e.to, the backup's, and not e.path; a caller that wants the input named
    // must do so before the clause.
    case event_kind::backup_is_input: return "its backup name " + e.to + " is another name of the file itself";
    case event_kind::tmp_not_removed: return "the temporary file " + e.path + " could not be removed";
    case event_kind::directory_sync_failed: return "the directory of " + e.path + " could not be synced";
    case event_kind::directory_unreadable: return "the directory of " + e.path + " could not be read";
    case event_kind::changed_while_converting:
      return e.path + " changed after it was opened, so it was not replaced";
    case event_kind::interrupted: return e.path + " was not replaced: a signal interrupted the run";
    case event_kind::opened_elsewhere:
      return e.path + " was opened by another process, which holds its lock; open it again in this one";
    case event_kind::other_names_kept: return other_names(e.size);
  }
  // Reached only by a value that is no enumerator, as every case above returns.
  return {};
}

// Must be kept in step with event_words: a kind belongs in the first group exactly when its clause
// there starts with e.path. If a clause is reworded so that the path moves to or from its front,
// move its kind here too. Otherwise a line would name the file twice, as in "a.mvl: a.mvl is
// locked", or not at all.
bool words_begin_with_path(event_kind kind) {
  switch (kind) {
    case event_kind::not_regular_file:
    case event_kind::locked_elsewhere:
    case event_kind::changed_while_converting:
    case event_kind::interrupted:
    case event_kind::opened_elsewhere: return true;
    // The kinds from here on have the path later in the clause or leave it out. A failed call
    // starts with the call's name, and rename_failed with "could not rename", so both count as
    // false although they hold the path.
    case event_kind::call_failed:
    case event_kind::file_already_compressed:
    case event_kind::file_already_decompressed:
    case event_kind::starting_level:
    case event_kind::reading_plane:
    case event_kind::plane_already_compressed:
    case event_kind::plane_needs_compressing:
    case event_kind::compressed_to:
    case event_kind::verify_succeeded:
    case event_kind::plane_already_decompressed:
    case event_kind::plane_needs_decompressing:
    case event_kind::expand_failed:
    case event_kind::verify_failed:
    case event_kind::compress_failed:
    case event_kind::decompress_failed:
    case event_kind::extra_bytes:
    case event_kind::extra_copy_failed:
    case event_kind::copied_plane_unreadable:
    case event_kind::cannot_open:
    case event_kind::too_large:
    case event_kind::header_unreadable:
    case event_kind::plane_check_failed:
    case event_kind::level_junked:
    case event_kind::not_level_file:
    case event_kind::out_of_memory:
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
    case event_kind::other_names_kept: return false;
  }
  // For an unknown value false is the answer that fits event_words, whose clause is then empty and
  // names no file.
  return false;
}

}  // namespace fact_words
