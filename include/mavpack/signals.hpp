// What a fatal signal does to a run: the temporary file being written is
// removed, then the process ends with the signal's own status. Installed
// once by the program's entry point; in-process callers (tests) go without,
// and a program with handlers of its own takes them for one save at a time
// (fatal_signals_caught). All of it may be used from several threads.
#pragma once

#include "mavpack/export.hpp"

namespace mavpack {

// SIGXFSZ becomes a failed write; SIGINT, SIGTERM, SIGHUP and SIGPIPE remove
// the watched temporary file and end the process.
MAVPACK_API void install_signal_handlers();

// The library's handlers of SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE for
// as long as one save runs in a program that has dispositions of its own
// (the Python module); nested and concurrent saves share them, and the last
// to end gives the old ones back. A signal the program ignores stays
// ignored. One it would die of removes the watched temporary files and ends
// the process, as in the tools. One it handles itself cancels the saves:
// save_cancelled() holds from then on, and no level file is put in place; when
// a save failed (save_failed()), the signal is raised again for the
// program's handler once that is back, and otherwise, having come when the
// new file had its name already, it is dropped.
class MAVPACK_API fatal_signals_caught {
 public:
  fatal_signals_caught();
  ~fatal_signals_caught();
  fatal_signals_caught(const fatal_signals_caught&) = delete;
  fatal_signals_caught& operator=(const fatal_signals_caught&) = delete;

  // The save did not put its file in place.
  void save_failed();
  // A signal that cancels the saves and has arrived, or 0.
  int cancelling_signal() const;

 private:
  bool cancelled_ = false;
};

// Whether a signal has cancelled the saves now running.
MAVPACK_API bool save_cancelled();

}  // namespace mavpack
