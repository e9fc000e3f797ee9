// The temporary files a fatal signal removes and the holding of the signals
// over a step of several calls; the handlers themselves are public.
#pragma once

#include <sys/types.h>

#include <csignal>

#include "mavpack/signals.hpp"

namespace mavpack {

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

}  // namespace mavpack
