// How the library's code hands an event to the caller's reporter: only
// when the reporter wants its kind, with the level its kind has.
#pragma once

#include <string>

#include "mavpack/report.hpp"

namespace mavpack {

// e with its level filled in, when rep wants its kind.
void say(reporter& rep, event e);
// An event with no fields but its kind, and those of one level and plane
// (plane -1: the level as a whole).
void say(reporter& rep, event_kind kind);
void say_at(reporter& rep, event_kind kind, int slot, int plane = -1);
// An event about one file.
void say_about(reporter& rep, event_kind kind, const std::string& path);
// A failed system call: its name, the path it concerned and its errno.
void say_failure(reporter& rep, const char* call, const std::string& path, int err);

}  // namespace mavpack
