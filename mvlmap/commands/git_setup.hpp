// mvlmap git-setup: git's diff and merge of level files through this
// mvlmap, as a request and its result, which the tests call directly.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/command_result.hpp"

namespace mvlmap {

struct git_setup_request {
  std::string program;  // the mvlmap git is to run
  bool global = false;  // the user's configuration, no .gitattributes
  bool print = false;   // say what it would do, change nothing
};

// The configuration's keys and values for `program`, in the order they are
// set; the shell runs the commands, so the program's path is quoted for it.
std::vector<std::pair<std::string, std::string>> git_settings(const std::string& program);
// The lines a .gitattributes needs: *.MVL diff=mavorn merge=mavorn and the
// same for .MVC and .MVR, in upper and lower case.
std::vector<std::string> git_attribute_lines();
// text as one word for the shell, quoted when it needs to be.
std::string shell_word(const std::string& text);

// `printed` is the text for standard output: with `print` the commands
// that would run and the attribute lines a .gitattributes would get; with
// `global` the attribute lines to add.
struct git_setup_result : command_result {
  std::string printed;
};
git_setup_result git_setup(const git_setup_request& r);

}  // namespace mvlmap
