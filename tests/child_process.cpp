/*
 * Runs a program by fork and exec and collects its output, exit status and peak memory. The
 * child_process constructor prepares arguments, environment and descriptors in the parent, forks,
 * and then blocks on a report pipe until the child has either reached its exec or sent the errno
 * that stopped it. wait() then drains pipes and terminals, reaps the child within the deadline and
 * reads file sinks back. pid_ is the state they share: it is positive only while a child is
 * unreaped, which is how release() knows whether there is something to kill.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "scratch.hpp"

using namespace mavpack;

extern char** environ;

namespace {

// The child's end of one of its outputs, and the parent's, if it has one.
struct ends {
  int child = -1;
  int parent = -1;
  bool owned = true;  // the child's end is ours to close after the fork
};

void set_cloexec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

// Pipes and terminals get both ends, a file or /dev/null only the child's, and with_stdout
// neither, since become_child() copies descriptor 1 for it. What is opened here is close-on-exec,
// so it reaches the program only through the dup2 calls.
ends open_sink(sink where, int fd, const std::string& path, unsigned short columns) {
  ends e;
  switch (where) {
    case sink::pipe: {
      int p[2];
      if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
      e.parent = p[0];
      e.child = p[1];
      break;
    }
    case sink::file:
      e.child = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (e.child < 0) throw std::runtime_error("cannot open " + path);
      break;
    case sink::terminal: {
      termios raw{};
      cfmakeraw(&raw);  // no line-ending translation: the bytes as written
      winsize size{};
      size.ws_row = 80;
      size.ws_col = columns;
      if (::openpty(&e.parent, &e.child, nullptr, &raw, &size) != 0) throw std::runtime_error("openpty failed");
      set_cloexec(e.parent);
      set_cloexec(e.child);
      break;
    }
    case sink::discard: e.child = ::open("/dev/null", O_WRONLY | O_CLOEXEC); break;
    case sink::descriptor:
      if (fd < 0) throw std::runtime_error("sink::descriptor without a descriptor");
      e.child = fd;
      e.owned = false;
      break;
    case sink::with_stdout: e.owned = false; break;
  }
  return e;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

[[noreturn]] void stop_child(int report, int code) {
  // Saved before write(), which may change errno; the constructor reads this int from the other
  // end.
  const int e = errno;
  if (::write(report, &e, sizeof e) < 0) {
  }
  ::_exit(code);
}

// The child's side after fork: only async-signal-safe calls until exec.
// What stopped it goes to `report` as its errno before _exit.
[[noreturn]] void become_child(const child_command& c, int in, const ends& out, const ends& err, int report,
                               char* const* argv, char* const* envp) {
  auto fail = [report](int code) { stop_child(report, code); };
  if (c.fsize_limit >= 0) {
    const rlimit rl = {static_cast<rlim_t>(c.fsize_limit), static_cast<rlim_t>(c.fsize_limit)};
    ::setrlimit(RLIMIT_FSIZE, &rl);
  }
  if (c.nofile_limit >= 0) {
    const rlimit rl = {static_cast<rlim_t>(c.nofile_limit), static_cast<rlim_t>(c.nofile_limit)};
    ::setrlimit(RLIMIT_NOFILE, &rl);
  }
  // A terminal output is the child's controlling terminal, as on a login.
  const int tty = c.out == sink::terminal ? out.child : c.err == sink::terminal ? err.child : -1;
  if (tty >= 0) {
    ::setsid();
    ::ioctl(tty, TIOCSCTTY, 0);
  }
  // Above every descriptor in use, so that the dup2 calls cannot clobber one.
  const int in_copy = ::fcntl(in, F_DUPFD_CLOEXEC, 10);
  // Since each source is 10 or above, dup2 always copies to a different number, and the new 0, 1
  // and 2 lose the close-on-exec flag while the copies keep it and vanish at exec.
  const int out_copy = ::fcntl(out.child, F_DUPFD_CLOEXEC, 10);
  const int err_copy = err.child >= 0 ? ::fcntl(err.child, F_DUPFD_CLOEXEC, 10) : -1;
  if (in_copy < 0 || out_copy < 0 || ::dup2(in_copy, 0) < 0 || ::dup2(out_copy, 1) < 0) fail(127);
  // Descriptor 1 must be in place before this, because with_stdout makes 2 share it.
  if (c.err == sink::with_stdout ? ::dup2(1, 2) < 0 : err_copy < 0 || ::dup2(err_copy, 2) < 0) fail(127);
  if (::chdir(c.cwd.c_str()) != 0) fail(126);
  // Nothing else of the test's leaks into the child: a pipe's write end
  // held by another run would keep its reader from seeing the end.
  if (::close_range(3, static_cast<unsigned>(report) - 1, 0) != 0 ||
      ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0) != 0) {
    // Where close_range fails, descriptors up to 1023 are closed one by one. `report` stays open
    // because a failing exec still has to send its errno.
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != report) ::close(fd);
  }
  if (std::strchr(argv[0], '/') != nullptr)
    ::execve(argv[0], argv, envp);
  else
    ::execvpe(argv[0], argv, envp);
  stop_child(report, 127);
}

// This process's environment with `extra` on top, a later entry for a
// name replacing an earlier one.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  auto put = [&env](const std::string& entry) {
    // The "=" belongs to the compared prefix, so "PATH=/x" replaces "PATH=/bin" but leaves
    // "PATHS=1" alone.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (std::string& e : env)
      if (e.compare(0, name.size(), name) == 0) {
        e = entry;
        return;
      }
    env.push_back(entry);
  };
  for (char** e = environ; *e != nullptr; ++e) put(*e);
  for (const std::string& x : extra) put(x);
  return env;
}

// The result points into `words`, which must outlive it unchanged; the closing null is what exec
// takes as the end.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> p;
  for (std::string& w : words) p.push_back(w.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

// An exit with 3 gives 3; a death by SIGKILL (9) gives 128 + 9 = 137.
int exit_status(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

child_process::child_process(const child_command& c) {
  if (c.argv.empty()) throw std::runtime_error("child_process: no program");
  if (c.out == sink::with_stdout) throw std::runtime_error("child_process: standard output with itself");
  // Built before the fork, because allocating memory is not async-signal-safe in the child.
  std::vector<std::string> args = c.argv, env = environment_with(c.env);
  std::vector<char*> argv = pointers(args), envp = pointers(env);
  deadline_ = std::chrono::steady_clock::now() + c.timeout;

  const int in = ::open(c.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw std::runtime_error("cannot open " + c.stdin_path);
  ends out = open_sink(c.out, c.out_fd, c.out_path, c.terminal_columns);
  ends err = open_sink(c.err, c.err_fd, c.err_path, c.terminal_columns);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  pid_ = ::fork();
  if (pid_ == 0) become_child(c, in, out, err, report[1], argv.data(), envp.data());
  ::close(in);
  ::close(report[1]);
  // A write end kept open here would stop wait() from ever seeing the end of the output.
  if (out.owned) close_fd(out.child);
  if (err.owned) close_fd(err.child);
  out_read_ = out.parent;
  err_read_ = err.parent;
  if (pid_ < 0) {
    close_fd(report[0]);
    release();
    throw std::runtime_error("fork failed");
  }
  if (c.out == sink::file) out_path_ = c.out_path;
  if (c.err == sink::file) err_path_ = c.err_path;

  // The report pipe closes at exec; an errno on it means there was none.
  int why = 0;
  ssize_t n;
  do n = ::read(report[0], &why, sizeof why);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  // A full int means the exec never happened, so the child is reaped now and wait() will return
  // early_. A program that ran and itself exited with 127 does not come here, as its exec closed
  // the pipe empty.
  if (n == static_cast<ssize_t>(sizeof why)) {
    int ws = 0;
    ::waitpid(pid_, &ws, 0);
    pid_ = -1;
    early_.status = exit_status(ws);
    early_.err = c.argv[0] + ": cannot be run: " + std::strerror(why);
    if (early_.status == 126) early_.err = "cannot change to " + c.cwd + ": " + std::strerror(why);
    release();
  }
}

child_process::child_process(child_process&& other) noexcept { *this = std::move(other); }

// release() first kills any child this object still owns; the swap then leaves `other` with no
// process or descriptors to clean up.
child_process& child_process::operator=(child_process&& other) noexcept {
  if (this != &other) {
    release();
    std::swap(pid_, other.pid_);
    std::swap(out_read_, other.out_read_);
    std::swap(err_read_, other.err_read_);
    std::swap(out_path_, other.out_path_);
    std::swap(err_path_, other.err_path_);
    std::swap(deadline_, other.deadline_);
    std::swap(early_, other.early_);
  }
  return *this;
}

child_process::~child_process() { release(); }

void child_process::release() {
  close_fd(out_read_);
  close_fd(err_read_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

child_result child_process::wait() {
  // Covers a start that failed, and also a repeated wait() or an empty object, where early_ is
  // untouched.
  if (pid_ <= 0) return early_;
  child_result r;
  // Both outputs at once (to EOF, or EIO once a terminal's last writer has
  // gone), so that neither side can block the other.
  pollfd fds[2] = {{out_read_, POLLIN, 0}, {err_read_, POLLIN, 0}};
  std::string* dest[2] = {&r.out, &r.err};
  char buf[65536];
  auto left_ms = [this] {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 1 << 30)) : 0;
  };
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && !r.timed_out) {
    const int ready = ::poll(fds, 2, left_ms());
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw std::runtime_error("poll failed");
    if (ready == 0) {
      r.timed_out = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        dest[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll() skips negative descriptors, so the other output can go on alone; out_read_ and
        // err_read_ still hold the real ones to close.
        fds[i].fd = -1;
      }
    }
  }
  close_fd(out_read_);
  close_fd(err_read_);
  if (r.timed_out) ::kill(pid_, SIGKILL);
  int ws = 0;
  rusage ru{};
  // End of output is not the end of the child, and file sinks give the loop above nothing to read.
  // So the exit is polled for with pauses of 50, 100, 200 microseconds and so on up to 5000, until
  // the deadline.
  for (auto pause = std::chrono::microseconds(50);;) {
    const pid_t done = ::wait4(pid_, &ws, r.timed_out ? 0 : WNOHANG, &ru);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("wait4 failed");
    if (done == 0 && left_ms() == 0) {
      r.timed_out = true;
      ::kill(pid_, SIGKILL);
      continue;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
  pid_ = -1;
  r.status = exit_status(ws);
  r.max_rss_kb = ru.ru_maxrss;
  if (!out_path_.empty()) r.out = read_text(out_path_);
  if (!err_path_.empty()) r.err = read_text(err_path_);
  return r;
}

child_result run_child(const child_command& command) { return child_process(command).wait(); }
