/*
 * Turns the library's events into text and writes it to standard output. An event given to report
 * passes wants first, which weighs its kind against the threshold; event_words then builds the
 * sentence, and say escapes it and adds the closing ".". Numbers are formatted through printed,
 * with its fixed buffer, while paths are joined as strings and so keep their full length. The
 * printer holds just the threshold and the escape flag, both set at construction, so no event
 * affects how a later one is shown.
 */
#include "printer.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fact_words.hpp"
#include "mavpack/shown.hpp"

using namespace mavpack;

namespace {

// The attribute has the compiler check the arguments against the format: parameter 1 is the
// format, and the values start at parameter 2.
std::string printed(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* fmt, ...) {
  char line[512];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  // A negative result means that formatting failed, and line may then hold nothing usable.
  if (n < 0) return {};
  // vsnprintf returns the length the whole text would have had, not what it stored. For a text of
  // 600 characters n is 600 but line holds 511 and the NUL, so the smaller number is taken;
  // without that the string would read past the buffer.
  return std::string(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
}

const char* check_words(plane_check check) {
  switch (check) {
    case plane_check::odd_start: return "Data plane has odd start address";
    case plane_check::odd_length: return "Data plane has odd length";
    case plane_check::too_long: return "Data plane is > 32768 bytes";
    case plane_check::zero_length: return "Data plane is zero length";
    case plane_check::past_eof: return "Data plane extends past EOF";
  }
  // Reached only for a value that is none of the cases above.
  return "";
}

}  // namespace

// mavpack's words for every event, as they have always read: the
// misspellings and the line feeds before the closing "." included, since
// other programs and logs compare them byte for byte.
std::string event_words(const event& e) {
  // The kind decides which fields of the event are read, so a new kind needs its case here and its
  // fields filled in by whoever reports it.
  switch (e.kind) {
    case event_kind::call_failed: return std::string(e.call) + " " + e.path + ": " + std::strerror(e.err);
    case event_kind::file_already_compressed: return "File is already compressed, skipping it";
    case event_kind::file_already_decompressed: return "File is already decompressed, skipping it";
    case event_kind::starting_level: return printed("Starting level : %03d", e.slot);
    case event_kind::reading_plane:
      // Only the low 16 bits of the size are printed: 32768 appears as it is, 70000 would appear
      // as 4464.
      return printed("\tReading plane %d (%u bytes at offset %lu)", e.plane,
                     static_cast<unsigned>(e.size & 0xFFFF), static_cast<unsigned long>(e.offset));
    case event_kind::plane_already_compressed: return "Plane already compressed";
    case event_kind::plane_needs_compressing: return "Plane needs compressing";
    case event_kind::compressed_to: return printed("Compressed to %d, Verifying", static_cast<int>(e.size));
    case event_kind::verify_succeeded: return "Verify succeeeded";
    case event_kind::plane_already_decompressed: return "Plane already decompressed";
    case event_kind::plane_needs_decompressing: return "Plane needs decmpressing";
    case event_kind::expand_failed: return "Expand failed";
    case event_kind::verify_failed: return "Verify failed";
    case event_kind::compress_failed: return "Failed to compress";
    case event_kind::decompress_failed: return "Failed to decompress";
    case event_kind::extra_bytes: return printed("%ld extra bytes to copy over", static_cast<long>(e.size));
    case event_kind::extra_copy_failed: return "Failed to copy extra data across\n";
    case event_kind::copied_plane_unreadable: return "cannot be read from " + e.path;
    case event_kind::not_regular_file:
      return "open " + e.path + ": Not a regular file (" + fact_words::special_file_words(e.special) + ")";
    case event_kind::cannot_open: return "Could not open file for input";
    case event_kind::locked_elsewhere: return e.path + " is being converted by another run";
    case event_kind::too_large: return "File is too large to convert";
    case event_kind::header_unreadable: return "Could not read MVL header from file";
    case event_kind::plane_check_failed: return check_words(e.check);
    case event_kind::level_junked: return "This level is junk and will not be copied\n";
    case event_kind::not_level_file: return "File does not appear to be a MAVORN level file";
    case event_kind::out_of_memory: return "Sorry - out of memory";
    case event_kind::header_write_failed: return "Failed to write header to temp file";
    case event_kind::cannot_create_tmp: return "Could not create temp file";
    case event_kind::tmp_permissions_failed: return "Could not set the permissions of the temp file";
    case event_kind::tmp_sync_failed: return "Failed to write temp file to disk";
    case event_kind::tmp_close_failed: return "Failed to close temp file";
    case event_kind::rename_failed: return "Couldn't rename " + e.path + " to " + e.to;
    // A backup name that names the input itself has always been refused
    // as a rename that could not be made.
    case event_kind::backup_is_input: return "Couldn't rename " + e.path + " to " + e.to;
    case event_kind::tmp_not_removed: return "Could not remove temp file " + e.path;
    case event_kind::directory_sync_failed: return "Could not sync the directory of " + e.path;
    case event_kind::directory_unreadable: return "Could not read the directory of " + e.path;
    case event_kind::changed_while_converting: return e.path + " changed while it was being converted";
    case event_kind::interrupted: return e.path + " was not replaced: interrupted";
    case event_kind::opened_elsewhere: return e.path + " was opened by another process";
    case event_kind::other_names_kept:
      return printed("%lu other names keep the old file", static_cast<unsigned long>(e.size));
  }
  // A kind without a case gives an empty string, which report would show as a line with a lone
  // ".".
  return {};
}

// The levels are compared as numbers, so msg_level must list its values from the least to the most
// important. The refusal of other_names_kept comes before that comparison, so even -v does not
// bring the event back.
bool console_printer::wants(event_kind kind) const {
  // mavpack's log has never spoken of other hard links; its manual does.
  if (kind == event_kind::other_names_kept) return false;
  return static_cast<int>(level_of(kind)) >= static_cast<int>(threshold_);
}

// Asks wants itself, so an event is filtered even when the caller built it without asking.
void console_printer::report(const event& e) {
  if (!wants(e.kind)) return;
  // mavpack's words hold no control bytes but tab and line feed, which
  // pass: escaping the whole line escapes the names in it.
  say(event_words(e));
}

// Does not look at the threshold: "File Processing failed" from process_files appears under -q
// too. The text is written by its length, so a NUL byte in an unescaped name does not cut the line
// short.
void console_printer::say(std::string_view line) const {
  const std::string text = shown(line);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputs(".\n", stdout);
}

// The leading :: is needed: inside the class a plain shown finds this member, which hides the
// library's function of two arguments.
std::string console_printer::shown(std::string_view text) const { return ::shown(text, escape_); }
