/*
 * Builds a child_command from an argument list and hands it to the child runner, or calls
 * mavpack_main directly with descriptor 1 pointed at a scratch file. Blocking runs return their
 * result at once, while a started process comes back as a handle that wait_mavpack takes later.
 * The in-process run redirects the whole process, so anything else written to descriptor 1
 * meanwhile is captured too.
 */
#include "tool_runner.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "mavpack.hpp"

using namespace mavpack;

tool_argv::tool_argv(std::vector<std::string> head, const std::vector<std::string>& args)
    : words_(std::move(head)) {
  words_.insert(words_.end(), args.begin(), args.end());
  // Pointers are taken only once words_ is complete: growth could move the strings and leave
  // earlier pointers dangling.
  for (auto& w : words_) pointers_.push_back(w.data());
  pointers_.push_back(nullptr);
}

run_result run_tool(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                    output_to where, const std::vector<std::string>& env) {
  child_command c;
  c.argv = {program};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  c.cwd = cwd;
  c.env = env;
  c.out = where == output_to::pipe ? sink::pipe : sink::terminal;
  c.err = where == output_to::terminals ? sink::terminal : sink::pipe;
  return run_child(c);
}

run_result run_mavpack(const std::vector<std::string>& args, const std::string& cwd) {
  return run_tool(MAVPACK_BIN, args, cwd);
}

run_result run_mavpack_on_terminal(const std::vector<std::string>& args, const std::string& cwd) {
  child_command c;
  c.argv = {MAVPACK_BIN};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  c.cwd = cwd;
  c.out = sink::terminal;
  c.err = sink::with_stdout;
  return run_child(c);
}

run_result run_in_process(const std::vector<std::string>& args) {
  scratch_dir io;
  std::string out_path = io.file("out");
  // Empties the stdio buffer first, or text printed earlier would land in the capture file.
  std::fflush(stdout);
  int saved = dup(1);
  int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  tool_argv argv({"mavpack"}, args);
  run_result r;
  r.status = mavpack_main(argv.argc(), argv.argv());
  // Buffered output must reach the file before descriptor 1 is switched back.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  r.out = read_text(out_path);
  return r;
}

process_handle start_mavpack(const std::vector<std::string>& args, const std::string& cwd, const limits& lim,
                             const scratch_dir& io) {
  // Numbers each start, so processes sharing one io get separate files: stdout.0 with
  // maxrss.stdout.0, then stdout.1.
  static std::atomic<int> n{0};
  const std::string leaf = "stdout." + std::to_string(n++);
  process_handle h;
  child_command c;
  if (!lim.launcher.empty()) {
    h.rss_path = io.file("maxrss." + leaf);
    c.argv = {lim.launcher, h.rss_path};
  }
  c.argv.push_back(MAVPACK_BIN);
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  c.cwd = cwd;
  c.fsize_limit = lim.fsize;
  c.nofile_limit = lim.nofile;
  if (lim.stdout_fd >= 0) {
    c.out = sink::descriptor;
    c.out_fd = lim.stdout_fd;
  } else {
    c.out = sink::file;
    c.out_path = h.out_path = io.file(leaf);
  }
  c.err = sink::discard;
  h.child = child_process(c);
  h.pid = h.child.pid();
  return h;
}

finished wait_mavpack(process_handle& p) {
  finished f;
  f.result = p.child.wait();
  f.max_rss_kb = f.result.max_rss_kb;
  // rss_path is set only when a launcher was used; a file without a leading number gives 0.
  if (!p.rss_path.empty()) f.max_rss_kb = std::atol(read_text(p.rss_path).c_str());
  return f;
}
