// Shared helpers for the tests: scratch directories, running the built tool,
// and building level files from a few lines of description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mvl_fixture.hpp"

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct run_result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// Runs the built mavpack with args in directory cwd.
run_result run_mavpack(const std::vector<std::string>& args, const std::string& cwd);

bytes read_file(const std::string& path);
void write_file(const std::string& path, const bytes& data);
bool file_exists(const std::string& path);
std::vector<std::string> list_dir(const std::string& path);  // sorted names


// A raw plane: 16384 words from a simple pattern; `seed` varies it.
bytes raw_plane(std::uint32_t seed);
bytes zero_plane();
bytes bytes_of(const std::string& s);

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
