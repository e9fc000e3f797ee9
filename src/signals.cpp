#include "signals_internal.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace mavpack {

namespace {

// A watched file: a copy of its name in memory the handler may read, and its
// identity. An entry is published whole, by one exchange of its slot, and
// freed only once no handler reads the table, so the handler never sees one
// half filled or freed; nothing in the handler allocates.
struct watched_file {
  dev_t dev = 0;
  ino_t ino = 0;
  char* name = nullptr;
};
static_assert(std::atomic<watched_file*>::is_always_lock_free, "the handler reads the table");
static_assert(std::atomic<int>::is_always_lock_free, "the handler counts itself");
std::atomic<watched_file*> watched[max_watched_tmp_files];
std::atomic<int> handlers_reading{0};

// The tools' fatal signals, and those a caught save also takes.
const int tool_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
const int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr int max_signal = 64;

// The signal whose handler is being installed, and one that arrived then:
// until the old disposition is known, a signal that was to be ignored must
// not end the run, so its handling waits for the installer.
volatile std::sig_atomic_t installing = 0;
volatile std::sig_atomic_t arrived = 0;

// Steps run with the signals held, in any thread, and a fatal signal that
// another thread took meanwhile: it ends the process only once the step is
// done, by the thread that held it.
std::atomic<int> held_steps{0};
std::atomic<int> deferred{0};

// While a save is caught: what each signal does. A signal the program
// handles itself only cancels the saves (its bit in `pending`).
enum : int { ends_run = 0, cancels = 1 };
std::atomic<int> action[max_signal + 1];
std::atomic<unsigned long> pending{0};

void remove_watched() {
  handlers_reading.fetch_add(1);
  for (std::atomic<watched_file*>& slot : watched) {
    const watched_file* w = slot.load();
    struct stat st {};
    if (w != nullptr && ::lstat(w->name, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == w->dev &&
        st.st_ino == w->ino)
      ::unlink(w->name);
  }
  // Not given back: the process ends now.
}

void on_fatal_signal(int sig) {
  if (installing == sig) {
    arrived = sig;
    return;
  }
  if (sig > 0 && sig <= max_signal && action[sig].load() == cancels) {
    pending.fetch_or(1UL << sig);
    return;
  }
  deferred.store(sig);
  if (held_steps.load() > 0) return;      // the thread in the step ends the run
  if (deferred.exchange(0) == 0) return;  // it has done so already
  remove_watched();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

sigset_t signal_set(const int* first, const int* last) {
  sigset_t set;
  sigemptyset(&set);
  for (const int* s = first; s != last; ++s) sigaddset(&set, *s);
  return set;
}

struct sigaction our_action() {
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sa.sa_mask = signal_set(std::begin(caught_signals), std::end(caught_signals));
  return sa;
}

// The caught saves now running, and the dispositions they replaced.
std::mutex caught_mu;
int caught_saves = 0;
bool hand_on = false;
struct sigaction previous[std::size(caught_signals)];
bool replaced[std::size(caught_signals)];

}  // namespace

int watch_tmp_file(const char* name, dev_t dev, ino_t ino) {
  const std::size_t n = std::strlen(name) + 1;
  auto* w = new (std::nothrow) watched_file;
  if (w == nullptr) return -1;
  w->name = new (std::nothrow) char[n];
  if (w->name == nullptr) {
    delete w;
    return -1;
  }
  std::memcpy(w->name, name, n);
  w->dev = dev;
  w->ino = ino;
  for (int slot = 0; slot < max_watched_tmp_files; ++slot) {
    watched_file* expected = nullptr;
    if (watched[slot].compare_exchange_strong(expected, w)) return slot;
  }
  delete[] w->name;
  delete w;
  return -1;
}

void unwatch_tmp_file(int slot) {
  if (slot < 0 || slot >= max_watched_tmp_files) return;
  watched_file* w = watched[slot].exchange(nullptr);
  if (w == nullptr) return;
  // A handler in another thread may be reading it; that one ends the process.
  while (handlers_reading.load() != 0) sched_yield();
  delete[] w->name;
  delete w;
}

signals_held::signals_held() {
  const sigset_t set = signal_set(std::begin(caught_signals), std::end(caught_signals));
  pthread_sigmask(SIG_BLOCK, &set, &old_);
  held_steps.fetch_add(1);
}

signals_held::~signals_held() {
  held_steps.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  if (const int sig = deferred.exchange(0); sig != 0) std::raise(sig);
}

void install_signal_handlers() {
  // A file-size limit must fail the write that hits it, not end the run.
  std::signal(SIGXFSZ, SIG_IGN);
  const struct sigaction sa = our_action();
  for (int sig : tool_signals) {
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

fatal_signals_caught::fatal_signals_caught() {
  std::lock_guard<std::mutex> hold(caught_mu);
  if (caught_saves++ > 0) return;
  pending.store(0);
  hand_on = false;
  const struct sigaction sa = our_action();
  for (std::size_t i = 0; i < std::size(caught_signals); ++i) {
    const int sig = caught_signals[i];
    replaced[i] = false;
    // Asked first, so that what the signal is to do is known before the
    // handler can see it; an ignored one stays ignored.
    if (sigaction(sig, nullptr, &previous[i]) != 0 || previous[i].sa_handler == SIG_IGN) continue;
    const bool own = (previous[i].sa_flags & SA_SIGINFO) != 0 || previous[i].sa_handler != SIG_DFL;
    action[sig].store(own ? cancels : ends_run);
    replaced[i] = sigaction(sig, &sa, nullptr) == 0;
  }
}

fatal_signals_caught::~fatal_signals_caught() {
  std::lock_guard<std::mutex> hold(caught_mu);
  if (cancelled_) hand_on = true;
  if (--caught_saves > 0) return;
  // Held while the old handlers come back, then raised again for them; the
  // program's own handler sees them when they are let through.
  const sigset_t set = signal_set(std::begin(caught_signals), std::end(caught_signals));
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &set, &old);
  for (std::size_t i = 0; i < std::size(caught_signals); ++i) {
    if (replaced[i]) sigaction(caught_signals[i], &previous[i], nullptr);
    action[caught_signals[i]].store(ends_run);
  }
  const unsigned long arrived_meanwhile = pending.exchange(0);
  if (hand_on)
    for (int sig : caught_signals)
      if (arrived_meanwhile & (1UL << sig)) std::raise(sig);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

int fatal_signals_caught::cancelling_signal() const {
  const unsigned long p = pending.load();
  for (int sig : caught_signals)
    if (p & (1UL << sig)) return sig;
  return 0;
}

void fatal_signals_caught::save_failed() { cancelled_ = true; }

bool save_cancelled() { return pending.load() != 0; }

}  // namespace mavpack
