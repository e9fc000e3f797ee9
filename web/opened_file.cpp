/*
 * Opens a level file for the page and serves its contents on demand. The constructor leaves either
 * an open file or a fault id with its sentence, and ok() tells which. planes() then keeps the last
 * level read and word_counts() keeps counts for the whole file, both without checking that a file
 * is open, so callers test is_used() or ok() first. level_record turns one level, with planes the
 * caller has already read, into an object for the script.
 */
#include "opened_file.hpp"

#include <sys/stat.h>

#include <utility>

#include "mavpack/level_name.hpp"
#include "words.hpp"

using emscripten::val;
using namespace mavpack;

namespace viewer {

namespace {

const char* opening_fault_id(opening_fault f) {
  switch (f) {
    case opening_fault::none: return "";
    case opening_fault::cannot_open: return "cannot_open";
    case opening_fault::special: return "special";
    case opening_fault::directory: return "directory";
    case opening_fault::no_header: return "no_header";
    case opening_fault::no_signature: return "no_signature";
  }
  return "";
}

val plane_record(const MVLMAP& m, int p) {
  val plane = val::object();
  // Sent as a string of one character, since embind passes a char as a number.
  plane.set("letter", std::string(1, plane_letter(p)));
  plane.set("start", m.planestart[p]);
  plane.set("length", m.planelength[p]);
  plane.set("compressed", !plane_stored_raw(m, p));
  return plane;
}

val problem_record(int p, const std::string& id, const std::string& words) {
  val problem = val::object();
  problem.set("plane", std::string(1, plane_letter(p)));
  problem.set("id", id);
  problem.set("words", words);
  return problem;
}

// Every failed check of the level's planes, and for a plane that passes them
// why it still cannot be read (its stream does not expand, say): what its
// thumbnail shows, in the table too.
val level_problems(const level_file& file, int slot, const level_planes& lp) {
  val problems = val::array();
  for (int p = 0; p < num_planes; ++p) {
    for (const check_failure& f : file.failures())
      if (f.level == slot && f.plane == p)
        problems.call<void>("push", problem_record(p, plane_check_id(f.check), check_words(f.check)));
    const plane_data& d = lp.planes[p];
    // A plane that failed a check is already listed by the loop above; without this test it would
    // appear twice.
    if (!d.ok && d.fault != plane_fault::failed_check)
      problems.call<void>("push", problem_record(p, plane_fault_id(d), plane_fault_words(d, file.level(slot))));
  }
  return problems;
}

}  // namespace

// lp must be the reading of this same slot: the record's fields come from file, but the read
// problems come from lp.
val level_record(const level_file& file, int slot, const level_planes& lp) {
  const MVLMAP& m = file.level(slot);
  val level = val::object();
  level.set("slot", slot);
  level.set("name", level_name_utf8(m));
  level.set("crc", m.CRC);
  level.set("rlewTag", m.RLEWtag);
  level.set("specials", m.MapSpecials);
  level.set("compressed", is_compressed(file.header(), slot));
  val planes = val::array();
  for (int p = 0; p < num_planes; ++p) planes.call<void>("push", plane_record(m, p));
  level.set("planes", planes);
  level.set("problems", level_problems(file, slot, lp));
  return level;
}

opened_file::opened_file(const std::string& path, const std::string& shown_name) : name_(shown_name) {
  struct stat st {};
  // An empty regular file gets its own id and sentence before any opening is tried. If stat fails,
  // the path goes on to open_level_file, which supplies the fault.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
    fault_ = "empty";
    message_ = name_ + " is empty: there is no level to show.";
    return;
  }
  null_reporter quiet;
  level_file_opening opened = open_level_file(path, quiet);
  if (!opened.file) {
    fault_ = opening_fault_id(opened.fault);
    message_ = name_ + " " + opening_words(opened) + ".";
    return;
  }
  // Reached only on success, so fault_ and message_ stay empty whenever ok() is true.
  file_ = std::move(opened.file);
}

bool opened_file::is_used(int slot) const {
  // The order of the tests matters: level() is called only with a file open and slot within 0 to
  // max_levels - 1.
  return file_ && slot >= 0 && slot < max_levels && level_used(file_->level(slot));
}

// Points into changes_, so the pointer must not be used after forget_changes().
const std::vector<bool>* opened_file::changes(int slot) const {
  const auto found = changes_.find(slot);
  return found == changes_.end() ? nullptr : &found->second;
}

// The reference is to the single kept level: a call for another slot overwrites what it refers to.
const level_planes& opened_file::planes(int slot) {
  if (slot != kept_slot_) {
    kept_ = read_level_planes(*file_, slot);
    // Set after the read, so that a read that throws does not leave the new slot number on the old
    // planes.
    kept_slot_ = slot;
  }
  return kept_;
}

const std::vector<std::uint32_t>& opened_file::word_counts(int plane) {
  if (!counted_) {
    // One counter for each of the 65536 values of a 16-bit word, so a word can index the table
    // without a check.
    for (std::vector<std::uint32_t>& c : counts_) c.assign(std::size_t{1} << 16, 0);
    for (int slot : file_->used_levels()) {
      // Read into a local and not through planes(), which leaves the kept level, and references to
      // it, untouched.
      const level_planes lp = read_level_planes(*file_, slot);
      for (int p = 0; p < num_planes; ++p)
        if (lp.planes[p].ok)
          for (std::uint16_t w : lp.planes[p].words) ++counts_[p][w];
    }
    // Set last: a count cut short by an exception starts again from zeroed tables.
    counted_ = true;
  }
  return counts_[plane];
}

}  // namespace viewer
