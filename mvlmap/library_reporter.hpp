// The library's events while mvlmap works on one level file, as report()
// lines on standard error that name the file, the level and the plane.
#pragma once

#include <string>

#include "mavpack/level_edit.hpp"
#include "mavpack/level_file.hpp"
#include "mavpack/level_name.hpp"
#include "mavpack/report.hpp"

using namespace mavpack;

// Why an edit was refused: "slot 1: changed twice".
std::string refusal_words(const edit_result& done);
// Why a text is no level name, to follow it: "is not UTF-8 text".
std::string name_problem_words(const level_name_field& f);
// mvlmap's words for a failed check ("extends past EOF") and for why a
// plane of level m could not be read.
std::string check_words(plane_check check);
// Why a file is no level file to read, without its path: "is a directory".
std::string opening_words(const level_file_opening& opened);
// "a FIFO", "a socket".
std::string special_file_words(special_file kind);
std::string plane_fault_words(const plane_data& plane, const MVLMAP& m);

class library_reporter final : public reporter {
 public:
  explicit library_reporter(std::string file) : file_(std::move(file)) {}
  // Errors, and failed system calls as "FILE: CALL PATH: reason"; the
  // progress and detail lines of mavpack's -v are left out.
  void report(const event& e) override;
  bool wants(event_kind kind) const override;

 private:
  std::string file_;
};
