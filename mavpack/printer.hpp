// mavpack's one printer: the library's events as lines on standard output.
#pragma once

#include <string>
#include <string_view>

#include "mavpack/report.hpp"

using namespace mavpack;

class console_printer final : public reporter {
 public:
  // Shows the events at or above threshold; with escape (standard output is
  // a terminal) control bytes of names come out as \xHH.
  console_printer(msg_level threshold, bool escape) : threshold_(threshold), escape_(escape) {}

  // The message and ".\n"; a failed call as "CALL PATH: reason".
  void report(const event& e) override;
  // Bytes from a file or the command line as they may go to standard output.
  std::string shown(std::string_view text) const;

 private:
  msg_level threshold_;
  bool escape_;
};
