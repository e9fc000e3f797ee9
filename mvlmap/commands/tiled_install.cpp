// mvlmap tiled-install: the Tiled extension into the user's Tiled, running
// this very mvlmap.
#include "commands/tiled_install.hpp"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands/commands.hpp"
#include "support/file_write.hpp"
#include "tiled/tiled_editor.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

tiled_install_result done(bool ok, std::string line) {
  tiled_install_result out;
  out.ok = ok;
  out.lines.push_back(std::move(line));
  return out;
}

tiled_install_result uninstall(const std::string& path) {
  // A file that is already gone counts as success, so uninstalling twice does no harm; any other
  // error is a failure with the system's reason.
  if (unlink(path.c_str()) == 0) return done(true, path + ": removed");
  if (errno == ENOENT) return done(true, path + ": not installed");
  return done(false, path + ": cannot remove: " + std::strerror(errno));
}

int run_tiled_install(tiled_install_request r) {
  // The extension runs this very program, wherever it was started from.
  std::string self(4096, '\0');
  // readlink() adds no NUL and does not say when it cut the path short. A result that fills all
  // 4096 bytes may be cut, so it is treated like an error and r.program stays as it came.
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
  // Kept now, because the calls before the message may overwrite errno.
  const int read_errno = errno;
  if (n > 0 && static_cast<std::size_t>(n) < self.size()) r.program = self.substr(0, static_cast<std::size_t>(n));
  std::string dir, err;
  // Only what writes or prints the extension needs the program; a place
  // for it that cannot be found is said first.
  if (!r.uninstall && r.program.empty() && tiled_extension_dir(&dir, &err)) {
    report("/proc/self/exe: cannot read the path of this mvlmap: " + std::string(std::strerror(read_errno)));
    return 1;
  }
  const tiled_install_result out = tiled_install(r);
  if (!out.printed.empty()) {
    std::fwrite(out.printed.data(), 1, out.printed.size(), stdout);
    if (std::fflush(stdout) != 0) return 1;
  }
  return report_result(out);
}

}  // namespace

tiled_install_result tiled_install(const tiled_install_request& r) {
  std::string dir, err;
  if (!tiled_extension_dir(&dir, &err)) return done(false, err);
  const std::string path = dir + "/mavorn.js";
  // Decided before the text is made, since removing needs only the path and works with an empty
  // program.
  if (r.uninstall) return uninstall(path);
  const std::string text = tiled_extension_for(r.program);
  if (r.print) {
    tiled_install_result out;
    out.ok = true;
    out.printed = path + "\n\n" + text;
    return out;
  }
  std::unique_ptr<new_file> f;
  // Each step runs only if the one before it succeeded, and err describes the one that failed. The
  // directory must exist before a file can be written in it, and the whole text is written beside
  // the target before put_in_place() is called.
  if (!make_directories(dir, 0755, &err) || !(f = write_beside(path, text.data(), text.size(), &err)) ||
      !put_in_place(*f, path, &err))
    return done(false, err);
  return done(true, path + ": installed; Tiled opens MAVORN level files once it is started again");
}

subcommand tiled_install_command() {
  return {"tiled-install", "Install the Tiled extension that opens and saves level files, for this mvlmap",
          [](CLI::App& sub) -> command_run {
            auto a = std::make_shared<tiled_install_request>();
            CLI::Option* print =
                sub.add_flag("--print", a->print, "Print where it goes and its text; write nothing");
            // CLI11 rejects the two flags together; in a request built directly with both set,
            // uninstall wins, as tiled_install() tests it first.
            sub.add_flag("--uninstall", a->uninstall, "Remove it")->excludes(print);
            return [a] { return run_tiled_install(*a); };
          }};
}

}  // namespace mvlmap
