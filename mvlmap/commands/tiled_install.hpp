// mvlmap tiled-install: a request and its result, which the tests call
// directly.
#pragma once

#include <string>

#include "support/command_result.hpp"

namespace mvlmap {

// The Tiled extension, running `program`, into the user's Tiled
// (tiled_extension_dir()); with `print` only where it goes and its text;
// with `uninstall` taken away again.
struct tiled_install_request {
  std::string program;  // the mvlmap the extension runs
  bool print = false;
  bool uninstall = false;
};

// `printed` is the text for standard output (with `print`): the
// extension's path, an empty line and the extension.
struct tiled_install_result : command_result {
  std::string printed;
};
tiled_install_result tiled_install(const tiled_install_request& r);

}  // namespace mvlmap
