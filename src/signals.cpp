#include "signals.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace {

// A copy of the name in memory the handler may read, and the identity.
struct {
  char* volatile name = nullptr;
  dev_t dev = 0;
  ino_t ino = 0;
} pending_tmp;

const int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void on_fatal_signal(int sig) {
  const char* name = pending_tmp.name;
  struct stat st {};
  if (name != nullptr && ::lstat(name, &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_dev == pending_tmp.dev && st.st_ino == pending_tmp.ino)
    ::unlink(name);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void watch_tmp_file(const char* name, dev_t dev, ino_t ino) {
  std::size_t n = std::strlen(name) + 1;
  char* copy = new (std::nothrow) char[n];
  if (copy == nullptr) return;
  std::memcpy(copy, name, n);
  unwatch_tmp_file();
  pending_tmp.dev = dev;
  pending_tmp.ino = ino;
  pending_tmp.name = copy;
}

void unwatch_tmp_file() {
  char* name = pending_tmp.name;
  pending_tmp.name = nullptr;
  delete[] name;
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
    struct sigaction old {};
    // A signal ignored by whoever started us stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}
