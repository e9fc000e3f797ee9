// The library's events while mvlmap works on one level file, as report()
// lines on standard error that name the file, the level and the plane.
#pragma once

#include <string>

#include "fact_words.hpp"
#include "mavpack/level_edit.hpp"
#include "mavpack/level_file.hpp"
#include "mavpack/level_name.hpp"
#include "mavpack/report.hpp"

namespace mvlmap {

class library_reporter final : public mavpack::reporter {
 public:
  explicit library_reporter(std::string file) : file_(std::move(file)) {}
  // Errors, failed system calls as "FILE: CALL PATH: reason", and the other
  // names of a replaced file that keep the old one; the progress and detail
  // lines of mavpack's -v are left out.
  void report(const mavpack::event& e) override;
  bool wants(mavpack::event_kind kind) const override;
  // Whether an event said already why the file is not changed, before any
  // work (its backup name is another name of it), so that no line of the
  // caller's need say it again.
  bool said_why_not_changed() const { return said_why_not_changed_; }

 private:
  std::string file_;
  bool said_why_not_changed_ = false;
};

}  // namespace mvlmap
