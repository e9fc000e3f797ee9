/*
 * Runs a program in a child process and collects its output, its error output and its exit status.
 * run_tool() gives the child pipes or pseudo-terminals as asked, lets drain() read both streams to
 * their end and only then waits for the child; waiting first could hang, as a child with a full
 * pipe stops until someone reads. run_mvlmap() fills in the path of the built tool.
 */
#include "run_tool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "tool_runner.hpp"

namespace {

// Reads both descriptors to their end (EOF, or EIO once a terminal's last
// writer has gone) so that neither side can block the other.
void drain(int out_fd, int err_fd, std::string* out, std::string* err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* dest[2] = {out, err};
  int open_fds = 2;
  char buf[65536];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        dest[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll() skips an entry with a negative descriptor, so a finished stream is not reported
        // again.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
}

}  // namespace

tool_result run_tool(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, output_to where, const std::vector<std::string>& env) {
  tool_argv argv({program}, args);
  std::vector<std::string> env_s = env;

  termios raw{};
  cfmakeraw(&raw);  // no line-ending translation: the bytes as written
  winsize size{};
  size.ws_row = 80;
  size.ws_col = 200;
  int err_pipe[2];
  if (where == output_to::terminals) {
    if (openpty(&err_pipe[0], &err_pipe[1], nullptr, &raw, &size) != 0) throw std::runtime_error("openpty failed");
  } else if (pipe(err_pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  int out_read = -1;
  pid_t pid = -1;
  if (where != output_to::pipe) {
    pid = forkpty(&out_read, nullptr, &raw, &size);
  } else {
    int out_pipe[2];
    if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    pid = fork();
    if (pid == 0) {
      dup2(out_pipe[1], 1);
      close(out_pipe[0]);
      close(out_pipe[1]);
    } else {
      close(out_pipe[1]);
      out_read = out_pipe[0];
    }
  }
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // forkpty() has tied all three standard streams to the terminal, so standard error is
    // redirected afterwards.
    dup2(err_pipe[1], 2);
    close(err_pipe[0]);
    close(err_pipe[1]);
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    // putenv() keeps the pointer it gets, hence the writable copies in env_s. This runs in the
    // child, so the test's own environment stays as it was.
    for (auto& e : env_s) putenv(e.data());
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execv(argv[0].c_str(), argv.argv());
    _exit(127);
  }
  // While the parent held this write end, the error stream would never end and drain() would not
  // return.
  close(err_pipe[1]);
  tool_result r;
  drain(out_read, err_pipe[0], &r.out, &r.err);
  close(out_read);
  close(err_pipe[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  r.status = exit_status(ws);
  return r;
}

tool_result run_mvlmap(const std::vector<std::string>& args, const std::string& cwd,
                       output_to where, const std::vector<std::string>& env) {
  return run_tool(MVLMAP_BIN, args, cwd, where, env);
}
