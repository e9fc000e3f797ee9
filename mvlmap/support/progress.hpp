// How far a long run has come, on one line of standard error that is
// rewritten in place: "mvlmap: render: 12/100 levels". Shown only when
// standard error is a terminal; into a pipe or a file nothing is written.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace mvlmap {

enum class progress_shown { if_terminal, always, never };

class progress {
 public:
  // what: "render"; unit: what is counted ("levels").
  progress(std::string what, std::uint64_t total, std::string unit,
           progress_shown shown = progress_shown::if_terminal, std::FILE* out = stderr);
  ~progress();  // clears the line
  progress(const progress&) = delete;
  progress& operator=(const progress&) = delete;

  // Counts n more done; the line is redrawn at most ten times a second, and
  // always when the last one is done.
  void advance(std::uint64_t n = 1);

  // Takes the line away so that a message can be written on standard error;
  // the next advance() draws it again. report() calls it for the one line
  // shown, so callers need not.
  static void clear_shown();

 private:
  void draw();
  void clear();

  std::string what_, unit_;
  std::uint64_t total_ = 0, done_ = 0;
  std::FILE* out_ = nullptr;  // null when not shown
  bool on_screen_ = false;
  std::chrono::steady_clock::time_point last_{};
  progress* outer_ = nullptr;  // the line shown before this one, if any
};

}  // namespace mvlmap
