// What a fatal signal does to a run: the temporary file being written is
// removed, then the process ends with the signal's own status. Installed
// once by the program's entry point; in-process callers (tests) go without.
#pragma once

#include <sys/types.h>

#include <csignal>

// SIGXFSZ becomes a failed write; SIGINT, SIGTERM, SIGHUP and SIGPIPE remove
// the watched temporary file and end the process.
void install_signal_handlers();

// The one temporary file a fatal signal removes, known by name and identity
// so that only the file this run created is ever removed. Watching another
// file replaces the first.
void watch_tmp_file(const char* name, dev_t dev, ino_t ino);
void unwatch_tmp_file();

// Holds off the fatal signals for its lifetime, so that a step of several
// system calls is never cut in the middle.
class signals_held {
 public:
  signals_held();
  ~signals_held();
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t old_;
};
