/*
 * Runs the mavpack tool for tests in several ways, and supplies the scratch directories, file
 * helpers and generated planes they work on. A run can be a spawned process with its output sent
 * to files, a child on a pseudo-terminal, or a direct call of mavpack_main with descriptor 1
 * redirected. start_mavpack returns without waiting; its handle goes to wait_mavpack once, while
 * the scratch directory passed as io still exists, because the output is read back from there.
 */
#include "test_support.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

scratch_dir::scratch_dir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset and falls back to /tmp.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/mavpack-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

namespace {
// Deletes depth first, since rmdir takes only empty directories. Failures are ignored, so a tree
// that cannot be fully removed does not stop the test.
void remove_tree(const std::string& path) {
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string full = path + "/" + name;
      struct stat st {};
      if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        chmod(full.c_str(), 0700);
        remove_tree(full);
      } else {
        unlink(full.c_str());
      }
    }
    closedir(d);
  }
  rmdir(path.c_str());
}

// A file that cannot be opened gives an empty string, so callers cannot tell it from an empty
// file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

scratch_dir::~scratch_dir() { remove_tree(path_); }

run_result run_mavpack(const std::vector<std::string>& args, const std::string& cwd) {
  // The captured output lives outside cwd, so it does not show up when a test lists its own
  // directory.
  scratch_dir io;
  std::string out_path = io.file("out"), err_path = io.file("err");
  std::vector<std::string> argv_s = {MAVPACK_BIN};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // These pointers refer into the strings of argv_s, so argv_s must be complete before they are
  // taken and must outlive the call.
  std::vector<char*> argv;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order added: the output files are opened before the directory changes,
  // so a relative TMPDIR still resolves from the parent's directory.
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid;
  int rc = posix_spawn(&pid, MAVPACK_BIN, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  int ws = 0;
  waitpid(pid, &ws, 0);
  run_result r;
  // Follows the shell's convention for a signal: a child killed by SIGTERM (15) gives 143.
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  return r;
}

bytes read_file(const std::string& path) {
  std::string s = slurp(path);
  return bytes(s.begin(), s.end());
}

void write_file(const std::string& path, const bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The same seed gives the same plane. The index i counts 16-bit words, so 0x4000 of them span the
// 0x8000 bytes.
bytes raw_plane(std::uint32_t seed) {
  bytes p(0x8000);
  // Runs of varying length, so the plane compresses well but not trivially.
  std::uint32_t x = seed * 2654435761u + 1;
  std::size_t i = 0;
  while (i < 0x4000) {
    x = x * 1103515245u + 12345u;
    // Values lie in 0 to 49 and runs in 1 to 40 words, the last one cut at the plane's end. With
    // seed 0, x starts at 1 and steps to 1103527590, so the plane opens with 15 words of value 38.
    std::uint16_t value = static_cast<std::uint16_t>((x >> 16) % 50);
    std::size_t run = 1 + (x >> 8) % 40;
    for (std::size_t k = 0; k < run && i < 0x4000; ++k, ++i) put16(p, 2 * i, value);
  }
  return p;
}

bytes zero_plane() { return bytes(0x8000, 0); }

bytes bytes_of(const std::string& s) { return bytes(s.begin(), s.end()); }

#include <pty.h>
#include <termios.h>

run_result run_mavpack_on_terminal(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv_s = {MAVPACK_BIN};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  struct termios raw {};
  // Raw mode stops the terminal from turning each newline into a carriage return and newline, so
  // the captured text is what the tool wrote.
  cfmakeraw(&raw);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    // Leaves with _exit, so the child does not flush stdio buffers copied from the test. Status
    // 126 means the directory change failed, 127 the exec.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  run_result r;
  char buf[4096];
  // Drains the terminal before waiting; a child with more output than the terminal buffers would
  // otherwise block and never exit.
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
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  return r;
}

#include "mavpack.hpp"

run_result run_in_process(const std::vector<std::string>& args) {
  scratch_dir io;
  std::string out_path = io.file("out");
  // Text the test has already buffered must go to the real stdout, not into the capture file.
  std::fflush(stdout);
  int saved = dup(1);
  int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  std::vector<std::string> argv_s = {"mavpack"};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  reset_options();
  run_result r;
  r.status = mavpack_main(static_cast<int>(argv_s.size()), argv.data());
  // Flushed while descriptor 1 still points at the file; after the restore, the tool's last output
  // would land in the test's own stdout.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  reset_options();
  r.out = slurp(out_path);
  return r;
}

#include <sys/resource.h>

process_handle start_mavpack(const std::vector<std::string>& args, const std::string& cwd,
                             const limits& lim, const scratch_dir& io) {
  // Numbers the output files, so several runs can share one io directory.
  static int n = 0;
  process_handle h;
  std::string leaf = "stdout.";
  leaf += std::to_string(n++);
  h.out_path = io.file(leaf);
  std::vector<std::string> argv_s;
  // A launcher goes first, followed by the file for its memory figure, then the tool and its
  // arguments. That makes argv_s[1] the figure's path below.
  if (!lim.launcher.empty()) argv_s = {lim.launcher, io.file("maxrss." + leaf)};
  argv_s.push_back(MAVPACK_BIN);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  h.rss_path = lim.launcher.empty() ? "" : argv_s[1];
  // With a caller's descriptor, out_path is not created here, so the output must be read by the
  // caller.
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
    // Inherited descriptors must not stay open in the tool: a copied pipe end, for instance, would
    // keep the pipe's reader from seeing its end.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Closes only the descriptor opened here, and before the fork check, so a failed fork does not
  // leak it. A caller's descriptor stays the caller's.
  if (lim.stdout_fd < 0) close(out);
  if (pid < 0) throw std::runtime_error("fork failed");
  h.pid = pid;
  return h;
}

finished wait_mavpack(const process_handle& p) {
  int ws = 0;
  struct rusage ru {};
  // wait4 also reaps the child, so each handle can be waited for once.
  wait4(p.pid, &ws, 0, &ru);
  finished f;
  f.result.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  f.result.out = slurp(p.out_path);
  f.max_rss_kb = ru.ru_maxrss;
  // With a launcher, the process waited for is the launcher, so the figure comes from the file it
  // was given. atol makes an empty or missing file 0.
  if (!p.rss_path.empty()) f.max_rss_kb = std::atol(slurp(p.rss_path).c_str());
  return f;
}
