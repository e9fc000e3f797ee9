#include "signals.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

namespace {

// A copy of each name in memory the handler may read, and its identity. The
// name is published last and taken away first, so the handler never sees a
// slot half filled; nothing in the handler allocates.
struct watched_file {
  std::atomic<char*> name{nullptr};
  dev_t dev = 0;
  ino_t ino = 0;
};
static_assert(std::atomic<char*>::is_always_lock_free, "the handler reads the names");
watched_file watched[max_watched_tmp_files];

const int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The signal whose handler is being installed, and one that arrived then:
// until the old disposition is known, a signal that was to be ignored must
// not end the run, so its handling waits for the installer.
volatile std::sig_atomic_t installing = 0;
volatile std::sig_atomic_t arrived = 0;

void on_fatal_signal(int sig) {
  if (installing == sig) {
    arrived = sig;
    return;
  }
  for (watched_file& w : watched) {
    const char* name = w.name.load();
    struct stat st {};
    if (name != nullptr && ::lstat(name, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == w.dev &&
        st.st_ino == w.ino)
      ::unlink(name);
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

int watch_tmp_file(const char* name, dev_t dev, ino_t ino) {
  for (int slot = 0; slot < max_watched_tmp_files; ++slot) {
    watched_file& w = watched[slot];
    if (w.name.load() != nullptr) continue;
    std::size_t n = std::strlen(name) + 1;
    char* copy = new (std::nothrow) char[n];
    if (copy == nullptr) return -1;
    std::memcpy(copy, name, n);
    w.dev = dev;
    w.ino = ino;
    w.name.store(copy);
    return slot;
  }
  return -1;
}

void unwatch_tmp_file(int slot) {
  if (slot < 0 || slot >= max_watched_tmp_files) return;
  delete[] watched[slot].name.exchange(nullptr);
}

signals_held::signals_held() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : fatal_signals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &old_);
}

signals_held::~signals_held() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

void install_signal_handlers() {
  // A file-size limit must fail the write that hits it, not end the run.
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : fatal_signals) sigaddset(&sa.sa_mask, sig);
  for (int sig : fatal_signals) {
    // Installed and asked for the old disposition in one call; a signal
    // ignored by whoever started us is given back its SIG_IGN (which drops
    // one that arrived meanwhile).
    installing = sig;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    struct sigaction old {};
    const bool ignored = sigaction(sig, &sa, &old) == 0 && old.sa_handler == SIG_IGN;
    if (ignored) sigaction(sig, &old, nullptr);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    installing = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (arrived == sig) {
      arrived = 0;
      if (!ignored) std::raise(sig);
    }
  }
}
