// Running the built programs through the tests' one runner
// (child_process.hpp): with their output on pipes or on pseudo-terminals,
// started and waited for later, or mavpack's whole command line inside this
// process.
#pragma once

#include <string>
#include <vector>

#include "child_process.hpp"
#include "scratch.hpp"

using run_result = child_result;

// The argument vector of a command line run inside this process: `head`
// followed by `args`, ending in the null pointer that main wants.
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

// terminal: standard output on a pseudo-terminal; terminals: standard error
// on one of its own as well.
enum class output_to { pipe, terminal, terminals };

// Runs program with args in cwd, with standard input from /dev/null; env
// holds "NAME=value" entries put on top of the test's environment.
run_result run_tool(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                    output_to where = output_to::pipe, const std::vector<std::string>& env = {});

// Runs the built mavpack with args in directory cwd.
run_result run_mavpack(const std::vector<std::string>& args, const std::string& cwd);

// Runs the built mavpack with args in cwd, both outputs on one
// pseudo-terminal in raw mode (no line-ending translation); out holds what
// it wrote there.
run_result run_mavpack_on_terminal(const std::vector<std::string>& args, const std::string& cwd);

// Runs the tool's whole command line inside this process (so that tests can
// inject faults or know the process id the temporary name carries), with
// standard output captured.
run_result run_in_process(const std::vector<std::string>& args);

// A started mavpack process, for tests that signal it, limit it or run many
// at once. Its standard error goes nowhere.
struct limits {
  long fsize = -1;       // RLIMIT_FSIZE in bytes, -1 for none
  long nofile = -1;      // RLIMIT_NOFILE, -1 for none
  int stdout_fd = -1;    // descriptor to use as standard output, -1 for a file
  std::string launcher;  // a program run as "launcher RSS-FILE mavpack ARGS"
};

struct process_handle {
  child_process child;
  int pid = -1;
  std::string out_path;  // where standard output went, if to a file
  std::string rss_path;  // where the launcher wrote the peak resident size
};

// Standard output goes to a file in io unless lim names a descriptor.
process_handle start_mavpack(const std::vector<std::string>& args, const std::string& cwd, const limits& lim,
                             const scratch_dir& io);

struct finished {
  run_result result;
  long max_rss_kb = 0;  // the launcher's figure when there is one
};
finished wait_mavpack(process_handle& p);
inline finished wait_mavpack(process_handle&& p) { return wait_mavpack(p); }
