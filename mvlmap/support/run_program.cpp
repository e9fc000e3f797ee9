/*
 * Forks a child that execs the program, and collects its output and exit status in the parent. One
 * pipe carries the output, the other an errno if exec fails. The parent drains the output to its
 * end before it reads the exec result and reaps the child.
 */
#include "support/run_program.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace mvlmap {

program_run run_program(const std::vector<std::string>& argv) {
  program_run r;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The child reports a failed exec through a pipe that closes on exec.
  int out[2], report[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    r.err = errno;
    return r;
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    r.err = errno;
    close(out[0]);
    close(out[1]);
    return r;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, STDIN_FILENO);
    // The copy made by dup2 lacks close-on-exec, so it survives the exec.
    dup2(out[1], STDOUT_FILENO);
    execvp(args[0], args.data());
    const int err = errno;
    (void)!write(report[1], &err, sizeof err);
    _exit(127);
  }
  const int fork_errno = errno;
  // With its own write ends open, the parent's reads would never see end of file.
  close(out[1]);
  close(report[1]);
  if (pid < 0) {
    close(out[0]);
    close(report[0]);
    r.err = fork_errno;
    return r;
  }
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n > 0)
      r.out.append(buf, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  }
  close(out[0]);
  int err = 0;
  // A successful exec closes the pipe, so read gives 0 bytes here.
  const bool exec_failed = read(report[0], &err, sizeof err) == static_cast<ssize_t>(sizeof err);
  close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (exec_failed) {
    r.err = err;
    return r;
  }
  r.started = true;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace mvlmap
