// The backup control of mvlmap's edits, as GNU's tools take it: --backup
// with or without a CONTROL, else VERSION_CONTROL, else simple backups.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mavpack/level_replace.hpp"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace mvlmap {

// Adds --backup[=CONTROL] to an edit subcommand; the last CONTROL given goes
// to *control, empty for a bare --backup. As in GNU's tools only "=" gives it
// a value, so that "--backup E1.MVL" leaves the file name alone.
CLI::Option* add_backup_option(CLI::App& sub, std::string* control);

// What --backup (given `given` times, the last CONTROL `control`) and
// VERSION_CONTROL (null when unset) ask for. An empty or bare --backup
// takes VERSION_CONTROL, or existing when that is unset or empty; without
// --backup, VERSION_CONTROL or simple. False with *err set for an unknown
// control.
bool choose_backup_control(std::size_t given, const std::string& control, const char* env,
                           mavpack::backup_control* out, std::string* err);

}  // namespace mvlmap
