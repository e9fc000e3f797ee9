/*
 * Draws a counter line that rewrites itself through a carriage return and an erase to the end of
 * the line. Shown objects form a stack through shown_line and outer_, so nested ones must end in
 * the reverse order of their creation.
 */
#include "support/progress.hpp"

#include <unistd.h>

#include <utility>

namespace mvlmap {

namespace {

// The line on the screen now; report() takes it away before its message.
progress* shown_line = nullptr;

constexpr auto redraw_every = std::chrono::milliseconds(100);

}  // namespace

progress::progress(std::string what, std::uint64_t total, std::string unit, progress_shown shown, std::FILE* out)
    : what_(std::move(what)), unit_(std::move(unit)), total_(total) {
  const bool on = shown == progress_shown::always ||
                  (shown == progress_shown::if_terminal && out == stderr && isatty(STDERR_FILENO) == 1);
  // out_ stays null, which keeps advance() and the destructor off the screen.
  if (!on) return;
  out_ = out;
  outer_ = shown_line;
  if (outer_ != nullptr) outer_->clear();
  shown_line = this;
  draw();
}

progress::~progress() {
  if (out_ == nullptr) return;
  clear();
  // The outer line is not redrawn here; its next advance() does that, since clear() left its
  // on_screen_ false.
  shown_line = outer_;
}

void progress::advance(std::uint64_t n) {
  done_ += n;
  if (out_ == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  // The final count is drawn even within the 100 ms.
  if (done_ >= total_ || !on_screen_ || now - last_ >= redraw_every) draw();
}

void progress::clear_shown() {
  if (shown_line != nullptr) shown_line->clear();
}

void progress::draw() {
  last_ = std::chrono::steady_clock::now();
  std::fprintf(out_, "\rmvlmap: %s: %llu/%llu %s\033[K", what_.c_str(), static_cast<unsigned long long>(done_),
               static_cast<unsigned long long>(total_), unit_.c_str());
  std::fflush(out_);
  on_screen_ = true;
}

void progress::clear() {
  if (!on_screen_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  on_screen_ = false;
}

}  // namespace mvlmap
