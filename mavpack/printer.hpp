// mavpack's one printer: the library's events as lines on standard output.
#pragma once

#include <string>
#include <string_view>

#include "mavpack/report.hpp"

// mavpack's words for an event, without the closing ".".
std::string event_words(const mavpack::event& e);

class console_printer final : public mavpack::reporter {
 public:
  // Shows the events at or above threshold; with escape (standard output is
  // a terminal) control bytes of names come out as \xHH.
  console_printer(mavpack::msg_level threshold, bool escape) : threshold_(threshold), escape_(escape) {}

  // The event's words and ".\n"; a failed call as "CALL PATH: reason".
  void report(const mavpack::event& e) override;
  // Only the events at or above the threshold are made.
  bool wants(mavpack::event_kind kind) const override;
  // A line of mavpack's own, shown as the events are: escaped, then ".\n".
  void say(std::string_view line) const;
  // Bytes from a file or the command line as they may go to standard output.
  std::string shown(std::string_view text) const;

 private:
  mavpack::msg_level threshold_;
  bool escape_;
};
