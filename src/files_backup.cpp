// The backup controls of the writer by name.
#include "mavpack/files.hpp"

namespace mavpack {

std::optional<backup_control> backup_control_named(std::string_view text, bool allow_prefix) {
  if (text.empty()) return std::nullopt;
  std::optional<backup_control> found;
  for (const backup_control_name& c : backup_control_names) {
    const std::string_view name = c.name;
    if (name == text) return c.control;
    // A prefix is ambiguous only when the names it starts mean different things.
    if (allow_prefix && name.substr(0, text.size()) == text) {
      if (found && *found != c.control) return std::nullopt;
      found = c.control;
    }
  }
  return found;
}

}  // namespace mavpack
