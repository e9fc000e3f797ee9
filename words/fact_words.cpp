/*
 * Maps the library's fault, refusal and problem values to short English clauses, each picked by a
 * switch over one enumerator. Extra fields such as an errno, a slot or a character are read only
 * in the cases that print them. The plane_fault_words overloads meet in the one that takes bare
 * facts, which in turn uses check_words for failed checks. Values outside the enumerators mostly
 * give an empty string, so a new enumerator needs its own case.
 */
#include "fact_words.hpp"

#include <cstdio>
#include <cstring>

using namespace mavpack;

namespace fact_words {

// Each phrase brings its article, so callers can put it straight after "is", as opening_words
// does.
std::string special_file_words(special_file kind) {
  switch (kind) {
    case special_file::none: return "a regular file";
    case special_file::fifo: return "a FIFO";
    case special_file::character_device: return "a character device";
    case special_file::block_device: return "a block device";
    case special_file::socket: return "a socket";
  }
  return {};
}

std::string opening_words(const level_file_opening& opened) {
  switch (opened.fault) {
    case opening_fault::none: return {};
    case opening_fault::cannot_open: return std::string("cannot open: ") + std::strerror(opened.err);
    case opening_fault::special: return "is " + special_file_words(opened.special);
    case opening_fault::directory: return "is a directory";
    case opening_fault::no_header: return "not a level file (no header of version 257)";
    case opening_fault::no_signature: return "not a level file (signature does not begin with \"MV\")";
  }
  return {};
}

std::string refusal_words(const edit_result& done) {
  // Most refusals start with this prefix, so slot 3 gives "slot 3: changed twice". For not_a_slot
  // the number is the subject of the sentence instead, so that case builds its own text.
  const std::string where = "slot " + std::to_string(done.refused_slot) + ": ";
  switch (done.refusal) {
    case edit_refusal::none: return {};
    case edit_refusal::not_a_slot: return "slot " + std::to_string(done.refused_slot) + " is not a level slot";
    case edit_refusal::changed_twice: return where + "changed twice";
    case edit_refusal::planes_need_used_record: return where + "new planes need a used record";
    case edit_refusal::plane_not_raw_size: return where + "a new plane is not 32768 bytes";
    case edit_refusal::record_needs_used_slot: return where + "a new record needs a used slot";
    case edit_refusal::record_must_be_used: return where + "a new record must be used; clear the slot instead";
    case edit_refusal::tag_of_compressed_planes:
      return where + "the stream tag of compressed planes cannot change";
    case edit_refusal::no_level_to_copy: return where + "no level to copy";
    case edit_refusal::copied_level_fails_checks:
      // The checks that failed are those of the level being copied, so the file named is its
      // source, done.from; the slot in front is the one that was to change.
      return where + "the level to copy fails its checks in " + done.from;
    case edit_refusal::no_words_to_replace:
      return where + "no plane of a used level to replace words in, or a word given two new ones";
  }
  return {};
}

std::string name_problem_words(const level_name_field& f) {
  switch (f.problem) {
    case name_text_refusal::none: return "";
    case name_text_refusal::not_utf8: return "is not UTF-8 text";
    case name_text_refusal::not_latin1: {
      // Four digits are the least the format prints, not the most: U+20AC takes four and U+1F600
      // five. Even a full 32-bit value needs 10 characters and the ending NUL, which fit in 16.
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(f.character));
      return std::string("has a character with no Latin-1 form (") + code +
             "); a level name holds Latin-1 characters only";
    }
    case name_text_refusal::too_long:
      return "has " + std::to_string(f.length) + " characters; a level name holds at most " +
             std::to_string(name_size);
    case name_text_refusal::nul: return "holds a NUL character, which would end it";
  }
  return "";
}

namespace {

// Returns string literals, which live as long as the program, so the pointer stays valid for the
// caller.
const char* palette_fault_words(palette_fault f) {
  switch (f) {
    case palette_fault::bad_value: return "value is not a number from 0 to 65535";
    case palette_fault::bad_colour: return "colour is not #RRGGBB";
    case palette_fault::repeated_value: return "value listed twice";
    // Shares the wording after the switch with values outside the enumerators, so the result is
    // never null or empty.
    case palette_fault::none: break;
  }
  return "bad line";
}

}  // namespace

std::string palette_problem_words(const palette_problem& p, const std::string& name) {
  // The line's text is quoted as it stands, with no escaping of quotes inside it.
  return name + ":" + std::to_string(p.line) + ": " + palette_fault_words(p.fault) + ": \"" + p.text + "\"";
}

std::string check_words(plane_check check) {
  switch (check) {
    case plane_check::odd_start: return "has odd start address";
    case plane_check::odd_length: return "has odd length";
    case plane_check::too_long: return "is > 32768 bytes";
    case plane_check::zero_length: return "is zero length";
    case plane_check::past_eof: return "extends past EOF";
  }
  return {};
}

// The check matters only for failed_check and the tag only for bad_stream, so a caller may pass
// any value for the one its fault does not use.
std::string plane_fault_words(plane_fault fault, plane_check check, std::uint16_t tag) {
  switch (fault) {
    case plane_fault::none: return {};
    case plane_fault::failed_check: return check_words(check);
    case plane_fault::unreadable: return "cannot be read";
    case plane_fault::bad_stream: {
      // A 16-bit tag is at most four hex digits, so with the NUL it needs 5 of the 8 bytes. Short
      // tags are padded: 0x1a prints as 001a.
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(tag));
      return std::string("does not expand to 32768 bytes with tag ") + hex;
    }
  }
  return {};
}

// Takes the tag from m, which must therefore be the record of the level the plane came from.
std::string plane_fault_words(const plane_data& plane, const MVLMAP& m) {
  return plane_fault_words(plane.fault, plane.check, stream_tag(m));
}

// Needs no level record, because the comparison stored the tag with the problem.
std::string plane_fault_words(const plane_problem& problem) {
  return plane_fault_words(problem.fault, problem.check, problem.tag);
}

}  // namespace fact_words
