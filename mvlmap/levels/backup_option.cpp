#include "backup_option.hpp"

#include <CLI/CLI.hpp>

#include <memory>

using namespace mavpack;

namespace {

struct control_name {
  std::string_view name;
  backup_control control;
};
constexpr control_name control_names[] = {
    {"none", backup_control::none},         {"off", backup_control::none},
    {"numbered", backup_control::numbered}, {"t", backup_control::numbered},
    {"existing", backup_control::existing}, {"nil", backup_control::existing},
    {"simple", backup_control::simple},     {"never", backup_control::simple},
};

constexpr const char* known = "none, off, numbered, t, existing, nil, simple or never";

// A flag whose bare form has a value of its own is listed with it, as
// "--backup{}"; the help shows "--backup[=CONTROL]" instead.
class backup_help : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* opt, bool is_positional) const override {
    std::string name = CLI::Formatter::make_option_name(opt, is_positional);
    if (const std::size_t at = name.find("--backup{}"); at != std::string::npos)
      name.replace(at, 10, "--backup[=CONTROL]");
    return name;
  }
};

}  // namespace

std::optional<backup_control> backup_control_named(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::optional<backup_control> found;
  for (const control_name& c : control_names) {
    if (c.name == text) return c.control;
    // A prefix is ambiguous only when the names it starts mean different things.
    if (c.name.substr(0, text.size()) == text) {
      if (found && *found != c.control) return std::nullopt;
      found = c.control;
    }
  }
  return found;
}

CLI::Option* add_backup_option(CLI::App& sub, std::string* control) {
  sub.formatter(std::make_shared<backup_help>());
  return sub.add_flag("--backup{}", *control,
                      "Keep the old file as CONTROL says: none (off), numbered (t), existing (nil) or simple "
                      "(never); default VERSION_CONTROL, else simple; bare --backup: VERSION_CONTROL, else "
                      "existing");
}

bool choose_backup_control(std::size_t given, const std::string& option, const char* env,
                           backup_control* out, std::string* err) {
  if (given > 0 && !option.empty()) {
    const std::optional<backup_control> c = backup_control_named(option);
    if (!c) {
      *err = "--backup=" + option + ": not a backup control (" + known + ")";
      return false;
    }
    *out = *c;
    return true;
  }
  if (env != nullptr && *env != '\0') {
    const std::optional<backup_control> c = backup_control_named(env);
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
