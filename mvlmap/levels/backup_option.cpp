/*
 * Settles how an edit keeps the old file. One function adds the --backup flag and makes its help
 * readable; the other turns what the parser collected, together with the environment value handed
 * in, into one backup_control. A control named on the command line wins over the environment,
 * which wins over the built-in default.
 */
#include "levels/backup_option.hpp"

#include <CLI/CLI.hpp>

#include <memory>

using namespace mavpack;

namespace mvlmap {

namespace {

constexpr const char* known = "none, off, numbered, t, existing, nil, simple or never";

// A flag whose bare form has a value of its own is listed with it, as
// "--backup{}"; the help shows "--backup[=CONTROL]" instead.
class backup_help : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* opt, bool is_positional) const override {
    std::string name = CLI::Formatter::make_option_name(opt, is_positional);
    // The 10 characters replaced are the length of the text searched for, so the two must change
    // together.
    if (const std::size_t at = name.find("--backup{}"); at != std::string::npos)
      name.replace(at, 10, "--backup[=CONTROL]");
    return name;
  }
};

}  // namespace

CLI::Option* add_backup_option(CLI::App& sub, std::string* control) {
  sub.formatter(std::make_shared<backup_help>());
  return sub.add_flag("--backup{}", *control,
                      "Keep the old file as CONTROL says: none (off), numbered (t), existing (nil) or simple "
                      "(never); default VERSION_CONTROL, else simple; bare --backup: VERSION_CONTROL, else "
                      "existing");
}

bool choose_backup_control(std::size_t given, const std::string& option, const char* env, backup_control* out,
                           std::string* err) {
  // An unknown control fails here and does not fall back to the environment; a bare --backup has
  // an empty option and goes on below.
  if (given > 0 && !option.empty()) {
    const std::optional<backup_control> c = backup_control_named(option, true);
    if (!c) {
      *err = "--backup=" + option + ": not a backup control (" + known + ")";
      return false;
    }
    *out = *c;
    return true;
  }
  if (env != nullptr && *env != '\0') {
    const std::optional<backup_control> c = backup_control_named(env, true);
    if (!c) {
      *err = std::string("VERSION_CONTROL=") + env + ": not a backup control (" + known + ")";
      return false;
    }
    *out = *c;
    return true;
  }
  *out = given > 0 ? backup_control::existing : backup_control::simple;
  return true;
}

}  // namespace mvlmap
