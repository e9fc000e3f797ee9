#include "tool_runner.hpp"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "mavpack.hpp"

extern char** environ;

tool_argv::tool_argv(std::vector<std::string> head, const std::vector<std::string>& args)
    : words_(std::move(head)) {
  words_.insert(words_.end(), args.begin(), args.end());
  for (auto& w : words_) pointers_.push_back(w.data());
  pointers_.push_back(nullptr);
}

int exit_status(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

run_result run_mavpack(const std::vector<std::string>& args, const std::string& cwd) {
  scratch_dir io;
  std::string out_path = io.file("out"), err_path = io.file("err");
  tool_argv argv({MAVPACK_BIN}, args);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid;
  int rc = posix_spawn(&pid, MAVPACK_BIN, &fa, nullptr, argv.argv(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  int ws = 0;
  waitpid(pid, &ws, 0);
  run_result r;
  r.status = exit_status(ws);
  r.out = read_text(out_path);
  r.err = read_text(err_path);
  return r;
}

run_result run_mavpack_on_terminal(const std::vector<std::string>& args, const std::string& cwd) {
  tool_argv argv({MAVPACK_BIN}, args);
  struct termios raw {};
  cfmakeraw(&raw);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execv(argv[0].c_str(), argv.argv());
    _exit(127);
  }
  run_result r;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      r.out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO once the child has closed its side
  }
  close(master);
  int ws = 0;
  waitpid(pid, &ws, 0);
  r.status = exit_status(ws);
  return r;
}

run_result run_in_process(const std::vector<std::string>& args) {
  scratch_dir io;
  std::string out_path = io.file("out");
  std::fflush(stdout);
  int saved = dup(1);
  int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  tool_argv argv({"mavpack"}, args);
  run_result r;
  r.status = mavpack_main(argv.argc(), argv.argv());
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  r.out = read_text(out_path);
  return r;
}

process_handle start_mavpack(const std::vector<std::string>& args, const std::string& cwd,
                             const limits& lim, const scratch_dir& io) {
  static int n = 0;
  process_handle h;
  std::string leaf = "stdout.";
  leaf += std::to_string(n++);
  h.out_path = io.file(leaf);
  if (!lim.launcher.empty()) h.rss_path = io.file("maxrss." + leaf);
  std::vector<std::string> head;
  if (!lim.launcher.empty()) head = {lim.launcher, h.rss_path};
  head.push_back(MAVPACK_BIN);
  tool_argv argv(std::move(head), args);
  int out = lim.stdout_fd >= 0 ? lim.stdout_fd
                               : open(h.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    if (lim.fsize >= 0) {
      struct rlimit rl = {static_cast<rlim_t>(lim.fsize), static_cast<rlim_t>(lim.fsize)};
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (lim.nofile >= 0) {
      struct rlimit rl = {static_cast<rlim_t>(lim.nofile), static_cast<rlim_t>(lim.nofile)};
      setrlimit(RLIMIT_NOFILE, &rl);
    }
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(out, 1);
    dup2(null_fd, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execv(argv[0].c_str(), argv.argv());
    _exit(127);
  }
  if (lim.stdout_fd < 0) close(out);
  if (pid < 0) throw std::runtime_error("fork failed");
  h.pid = pid;
  return h;
}

finished wait_mavpack(const process_handle& p) {
  int ws = 0;
  struct rusage ru {};
  wait4(p.pid, &ws, 0, &ru);
  finished f;
  f.result.status = exit_status(ws);
  f.result.out = read_text(p.out_path);
  f.max_rss_kb = ru.ru_maxrss;
  if (!p.rss_path.empty()) f.max_rss_kb = std::atol(read_text(p.rss_path).c_str());
  return f;
}
