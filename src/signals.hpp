// What a fatal signal does to a run: the temporary file being written is
// removed, then the process ends with the signal's own status. Installed
// once by the program's entry point; in-process callers (tests) go without.
#pragma once

#include <sys/types.h>

#include <csignal>

// SIGXFSZ becomes a failed write; SIGINT, SIGTERM, SIGHUP and SIGPIPE remove
// the watched temporary file and end the process.
void install_signal_handlers();

// The temporary files a fatal signal removes, known by name and identity so
// that only files this run created are ever removed. A map and its tileset
// picture are in flight together, so a few are watched at once; watch
// returns the slot to unwatch, or -1 when every slot is taken or there is
// no memory for the name (the file then goes unwatched).
constexpr int max_watched_tmp_files = 4;
int watch_tmp_file(const char* name, dev_t dev, ino_t ino);
void unwatch_tmp_file(int slot);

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
