// The library's events while mvlmap works on one level file, as report()
// lines on standard error that name the file, the level and the plane.
#pragma once

#include <string>

#include "mavpack/report.hpp"

using namespace mavpack;

class library_reporter final : public reporter {
 public:
  explicit library_reporter(std::string file) : file_(std::move(file)) {}
  // Errors, and failed system calls as "FILE: CALL PATH: reason"; the
  // progress and detail lines of mavpack's -v are left out.
  void report(const event& e) override;

 private:
  std::string file_;
};
