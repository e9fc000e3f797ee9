/*
 * Turns the library's fault values into clauses that follow a file's or plane's name, and into ids
 * for scripts. Planes just read and planes from a comparison both pass through fault_words, which
 * words failed checks here and hands other faults to fact_words. The switches have no default, so
 * a compiler that warns about unhandled enumerators can point at a new one.
 */
#include "words.hpp"

#include <cstdint>
#include <cstring>

#include "fact_words.hpp"

using namespace mavpack;

namespace viewer {

std::string opening_words(const level_file_opening& opened) {
  switch (opened.fault) {
    case opening_fault::none: return {};
    // The err field must hold the errno of the failed open; strerror's text is copied into the
    // result at once, as a later call may overwrite it.
    case opening_fault::cannot_open: return std::string("cannot be opened: ") + std::strerror(opened.err);
    case opening_fault::special: return "is not a regular file";
    case opening_fault::directory: return fact_words::opening_words(opened);  // as mvlmap says it
    case opening_fault::no_header: return "is not a level file: it has no header of version 257";
    case opening_fault::no_signature: return "is not a level file: its signature does not begin with \"MV\"";
  }
  return {};
}

std::string check_words(plane_check check) {
  switch (check) {
    case plane_check::odd_start: return "has an odd start address";
    case plane_check::odd_length: return "has an odd length";
    case plane_check::too_long: return "is longer than 32768 bytes";
    case plane_check::zero_length: return "has zero length";
    case plane_check::past_eof: return "extends past the end of the file";
  }
  return {};
}

std::string plane_fault_id(const plane_data& plane) {
  switch (plane.fault) {
    case plane_fault::none: return {};
    // The check field is read only for this fault; for the others the id comes from the fault
    // alone.
    case plane_fault::failed_check: return plane_check_id(plane.check);
    case plane_fault::unreadable: return "unreadable";
    case plane_fault::bad_stream: return "bad_stream";
  }
  return {};
}

namespace {

// The page says a failed check its own way; the other faults as mvlmap does.
std::string fault_words(plane_fault fault, plane_check check, std::uint16_t tag) {
  if (fault == plane_fault::failed_check) return check_words(check);
  return fact_words::plane_fault_words(fault, check, tag);
}

}  // namespace

// The record must be that of the plane's own level, since the stream tag in the words is taken
// from it.
std::string plane_fault_words(const plane_data& plane, const MVLMAP& m) {
  return fault_words(plane.fault, plane.check, stream_tag(m));
}

std::string plane_problem_words(const plane_problem& problem) {
  // A comparison's problem carries its own tag, so no level record is needed here.
  return fault_words(problem.fault, problem.check, problem.tag);
}

}  // namespace viewer
