// What the library tells its caller while it works. Each event reaches the
// caller's reporter at the moment it happens, so a printer keeps the order
// in which things happened; the library itself never prints.
#pragma once

#include <string>

#include "mavpack/export.hpp"

namespace mavpack {

// How much an event matters: a printer shows those at or above its
// threshold (mavpack: -v shows detail, -q only errors).
enum class msg_level : int { detail = 0, progress = 1, error = 3, out_of_memory = 4 };

struct event {
  msg_level level = msg_level::error;
  // The message in the tool's own words, without the closing "."; empty
  // for a failed system call, which the fields below describe.
  std::string text;
  int slot = -1;   // the level it concerns, or -1
  int plane = -1;  // the plane it concerns, or -1
  // A failed system call: its name ("rename"), the path it concerned and
  // the errno it failed with. An event of text may carry an errno alone,
  // the one its condition amounts to (EWOULDBLOCK: another run holds the
  // lock).
  const char* call = nullptr;
  std::string path;
  int err = 0;
};

class MAVPACK_API reporter {
 public:
  virtual ~reporter() = default;
  virtual void report(const event& e) = 0;
};

// For callers that want only the result.
class MAVPACK_API null_reporter final : public reporter {
 public:
  void report(const event&) override {}
};

}  // namespace mavpack
