// The tests' one way to run another program: its arguments, directory,
// environment and standard input, where each of its outputs goes (a pipe,
// a file, a pseudo-terminal, a descriptor of the test's, or nowhere), its
// resource limits, and a time after which it is killed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

// Where one of the child's outputs goes. `pipe`, `file` and `terminal` are
// captured into the result; a file suits runs that are started now and
// waited for later, since nobody reads a pipe in between.
enum class sink { pipe, file, terminal, discard, descriptor, with_stdout };

struct child_command {
  std::vector<std::string> argv;  // argv[0] is a path, or a name looked up in PATH
  std::string cwd = ".";
  std::vector<std::string> env;  // "NAME=value" entries put on top of this process's
  std::string stdin_path = "/dev/null";
  sink out = sink::pipe;
  sink err = sink::pipe;
  int out_fd = -1, err_fd = -1;    // with sink::descriptor; they stay the test's
  std::string out_path, err_path;  // with sink::file
  long fsize_limit = -1;           // RLIMIT_FSIZE in bytes, -1 for none
  long nofile_limit = -1;          // RLIMIT_NOFILE, -1 for none
  // The width a pseudo-terminal says it has; 0 for one that cannot say.
  unsigned short terminal_columns = 200;
  // A child still running then is killed, and the result says so.
  std::chrono::milliseconds timeout = std::chrono::minutes(10);
};

struct child_result {
  std::string out;      // standard output (on a terminal: what the terminal showed)
  std::string err;      // standard error; why the program could not start, if it could not
  int status = -1;      // exit status, or 128 + signal number; 127 when it could not start
  long max_rss_kb = 0;  // the child's peak resident size
  bool timed_out = false;
};

// A wait status as a shell reports it: the exit status, or 128 + signal.
int exit_status(int wait_status);

// One started child. The destructor kills and reaps a child that was never
// waited for, so a failed assertion leaves no process behind.
class child_process {
 public:
  child_process() = default;
  explicit child_process(const child_command& command);  // starts it
  child_process(child_process&& other) noexcept;
  child_process& operator=(child_process&& other) noexcept;
  ~child_process();

  int pid() const { return pid_; }
  // Reads what it writes to pipes and terminals until it ends, then reaps it.
  child_result wait();

 private:
  void release();

  int pid_ = -1;
  int out_read_ = -1, err_read_ = -1;  // the parent's ends of pipes and terminals
  std::string out_path_, err_path_;    // read back for sink::file
  std::chrono::steady_clock::time_point deadline_{};
  child_result early_;  // a child that could not start
};

// Starts the command and waits for it.
child_result run_child(const child_command& command);
