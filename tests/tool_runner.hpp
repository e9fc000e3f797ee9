// Running the built mavpack: spawned with its output in files, on a
// pseudo-terminal, inside this process, or started and waited for later.
#pragma once

#include <string>
#include <vector>

#include "scratch.hpp"

// The argument vector of one run: `head` (the program, or a launcher and
// its own arguments before the program) followed by `args`, ending in the
// null pointer that exec wants.
class tool_argv {
 public:
  tool_argv(std::vector<std::string> head, const std::vector<std::string>& args);
  tool_argv(const tool_argv&) = delete;
  tool_argv& operator=(const tool_argv&) = delete;
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }
  const std::string& operator[](std::size_t i) const { return words_[i]; }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;  // into words_, which never grows again
};

// A wait status as a shell reports it: the exit status, or 128 + signal.
int exit_status(int wait_status);

struct run_result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// Runs the built mavpack with args in directory cwd.
run_result run_mavpack(const std::vector<std::string>& args, const std::string& cwd);

// Runs the built mavpack with args in cwd on a pseudo-terminal in raw mode
// (no line-ending translation); out holds what it wrote there.
run_result run_mavpack_on_terminal(const std::vector<std::string>& args, const std::string& cwd);

// Runs the tool's whole command line inside this process (so that tests can
// inject faults or know the process id the temporary name carries), with
// standard output captured.
run_result run_in_process(const std::vector<std::string>& args);

// A started mavpack process, for tests that signal it, limit it or run many
// at once.
struct limits {
  long fsize = -1;   // RLIMIT_FSIZE in bytes, -1 for none
  long nofile = -1;  // RLIMIT_NOFILE, -1 for none
  int stdout_fd = -1;  // descriptor to use as standard output, -1 for a file
  std::string launcher;  // a program run as "launcher RSS-FILE mavpack ARGS"
};

struct process_handle {
  int pid = -1;
  std::string out_path;  // where standard output went, if to a file
  std::string rss_path;  // where the launcher wrote the peak resident size
};

process_handle start_mavpack(const std::vector<std::string>& args, const std::string& cwd,
                             const limits& lim, const scratch_dir& io);

struct finished {
  run_result result;
  long max_rss_kb = 0;  // the launcher's figure when there is one
};
finished wait_mavpack(const process_handle& p);
