// What a fatal signal does to a run: the temporary file being written is
// removed, then the process ends with the signal's own status. Installed
// once by the program's entry point; in-process callers (tests) go without,
// and a program with handlers of its own takes them for one save at a time
// (fatal_signals_caught). All of it may be used from several threads.
#pragma once

#include <sys/types.h>

#include <csignal>

namespace mavpack {

// SIGXFSZ becomes a failed write; SIGINT, SIGTERM, SIGHUP and SIGPIPE remove
// the watched temporary file and end the process.
void install_signal_handlers();

// The temporary files a fatal signal removes, known by name and identity so
// that only files this run created are ever removed. A map and its tileset
// picture are in flight together, and saves of other threads, so a few are
// watched at once; watch returns the slot to unwatch, or -1 when every slot
// is taken or there is no memory for the name (the file then goes unwatched).
constexpr int max_watched_tmp_files = 16;
int watch_tmp_file(const char* name, dev_t dev, ino_t ino);
void unwatch_tmp_file(int slot);

// Holds off the fatal signals for its lifetime, so that a step of several
// system calls is never cut in the middle: in this thread, and where another
// thread takes one meanwhile, the run ends only once the step is done.
class signals_held {
 public:
  signals_held();
  ~signals_held();
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t old_;
};

// The library's handlers of SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE for
// as long as one save runs in a program that has dispositions of its own
// (the Python module); nested and concurrent saves share them, and the last
// to end gives the old ones back. A signal the program ignores stays
// ignored. One it would die of removes the watched temporary files and ends
// the process, as in the tools. One it handles itself cancels the saves:
// save_cancelled() holds from then on, which tmp_file::replace() obeys; when
// a save failed (save_failed()), the signal is raised again for the
// program's handler once that is back, and otherwise, having come when the
// new file had its name already, it is dropped.
class fatal_signals_caught {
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
bool save_cancelled();

}  // namespace mavpack
