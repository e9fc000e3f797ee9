// Running the built mvlmap, through the tests' one runner.
#pragma once

#include "tool_runner.hpp"

inline run_result run_mvlmap(const std::vector<std::string>& args, const std::string& cwd,
                             output_to where = output_to::pipe, const std::vector<std::string>& env = {}) {
  return run_tool(MVLMAP_BIN, args, cwd, where, env);
}
