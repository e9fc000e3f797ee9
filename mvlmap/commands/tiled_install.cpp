// mvlmap tiled-install: the Tiled extension into the user's Tiled, running
// this very mvlmap.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands.hpp"
#include "file_write.hpp"
#include "tiled_editor.hpp"

using namespace mavpack;

namespace {

struct tiled_install_args {
  bool print = false;
  bool uninstall = false;
};

int run_tiled_install(const tiled_install_args& a) {
  std::string dir, err;
  if (!tiled_extension_dir(&dir, &err)) {
    report(err);
    return 1;
  }
  const std::string path = dir + "/mavorn.js";
  if (a.uninstall) {
    if (unlink(path.c_str()) == 0) return report(path + ": removed"), 0;
    if (errno == ENOENT) return report(path + ": not installed"), 0;
    report(path + ": cannot remove: " + std::strerror(errno));
    return 1;
  }
  // The extension runs this very program, wherever it was started from.
  std::string self(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= self.size()) {
    report("/proc/self/exe: cannot read the path of this mvlmap: " + std::string(std::strerror(errno)));
    return 1;
  }
  self.resize(static_cast<std::size_t>(n));
  const std::string text = tiled_extension_for(self);
  if (a.print) {
    std::printf("%s\n\n%s", path.c_str(), text.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::unique_ptr<new_file> f;
  if (!make_directories(dir, 0755, &err) || !(f = write_beside(path, text.data(), text.size(), &err)) ||
      !put_in_place(*f, path, &err)) {
    report(err);
    return 1;
  }
  report(path + ": installed; Tiled opens MAVORN level files once it is started again");
  return 0;
}

}  // namespace

subcommand tiled_install_command() {
  return {"tiled-install", "Install the Tiled extension that opens and saves level files, for this mvlmap",
          [](CLI::App& sub) -> command_run {
            auto a = std::make_shared<tiled_install_args>();
            CLI::Option* print = sub.add_flag("--print", a->print, "Print where it goes and its text; write nothing");
            sub.add_flag("--uninstall", a->uninstall, "Remove it")->excludes(print);
            return [a] { return run_tiled_install(*a); };
          }};
}
