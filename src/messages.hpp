// The library's messages: how its code hands an event to the caller's
// reporter, and the texts that more than one place uses.
#pragma once

#include <string>

#include "mavpack/report.hpp"

namespace mavpack {

namespace msg {
// These read as they always have, misspellings and stray line feeds
// included, on purpose: other programs and logs compare them byte for byte.
constexpr const char* verify_succeeded = "Verify succeeeded";
constexpr const char* needs_decompressing = "Plane needs decmpressing";
constexpr const char* extra_copy_failed = "Failed to copy extra data across\n";
constexpr const char* junk_level = "This level is junk and will not be copied\n";

constexpr const char* out_of_memory = "Sorry - out of memory";
constexpr const char* cannot_open = "Could not open file for input";
constexpr const char* cannot_create_tmp = "Could not create temp file";
}  // namespace msg

// An event of the tool's own words, formatted as printf would; slot and
// plane say which level and plane it concerns (-1: none).
void say(reporter& rep, msg_level level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void say_at(reporter& rep, msg_level level, int slot, int plane, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
// A failed system call: its name, the path it concerned and its errno.
void say_failure(reporter& rep, const char* call, const std::string& path, int err);

}  // namespace mavpack
