// Runs the built mvlmap (or mavpack) with its output on pipes or on a
// pseudo-terminal, in a directory of the test's choice.
#pragma once

#include <string>
#include <vector>

// terminal: standard output on a pseudo-terminal; terminals: standard error
// on one of its own as well.
enum class output_to { pipe, terminal, terminals };

struct tool_result {
  std::string out;  // standard output (with a terminal: what the terminal showed)
  std::string err;  // standard error (through a pipe but with terminals)
  int status = -1;  // exit status, or 128 + signal number
};

// env holds "NAME=value" entries put on top of the test's environment.
tool_result run_tool(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, output_to where = output_to::pipe,
                     const std::vector<std::string>& env = {});

tool_result run_mvlmap(const std::vector<std::string>& args, const std::string& cwd,
                       output_to where = output_to::pipe, const std::vector<std::string>& env = {});
