// mavpack's command line: the options as a value, and the whole run.
#pragma once

#include <string>
#include <vector>

#include "convert.hpp"
#include "mvlfiles_internal.hpp"
#include "mavpack/report.hpp"

enum class run_mode { info, compress, decompress };

// What process_args makes of a command line. Options may stand anywhere and
// apply to every file; only the letter after the "-" counts.
struct command_line {
  run_mode mode = run_mode::info;
  // The messages shown: -q only errors, -v every detail.
  mavpack::msg_level threshold = mavpack::msg_level::progress;
  bool crc = false;   // -x
  bool extra = true;  // -a clears it: trailing data is copied unless told
  bool junk = false;  // -j
  // Every argument that is no option, in order: after a "--" all of them.
  std::vector<std::string> files;
  // Why the command line is refused ("Unknown option '-z'", a conflict), in
  // the order found; empty when it is accepted.
  std::vector<std::string> refusals;

  bool converts() const { return mode != run_mode::info; }
  mavpack::convert_settings conversion() const {
    using mavpack::convert_mode;
    return {mode == run_mode::compress ? convert_mode::compress : convert_mode::decompress, crc, extra};
  }
  mavpack::check_rules checks() const { return {junk}; }
};

command_line process_args(int argc, char** argv);

// The whole run: banner, options, files, summary. Returns the exit status.
// Names are escaped on a terminal; the first form asks whether standard
// output is one.
int mavpack_main(int argc, char** argv);
int mavpack_main(int argc, char** argv, bool stdout_is_terminal);
