// The library's events while mvlmap works on one level file, as report()
// lines on standard error that name the file, the level and the plane.
#pragma once

#include <string>

#include "mavpack/level_edit.hpp"
#include "mavpack/level_file.hpp"
#include "mavpack/level_name.hpp"
#include "mavpack/report.hpp"
#include "fact_words.hpp"

using namespace mavpack;
using namespace fact_words;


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
