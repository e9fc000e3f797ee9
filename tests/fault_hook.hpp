// Injected system-call failures for the length of a scope.
#pragma once

#include <cerrno>

#include "stream.hpp"

// Installs `hook` and puts back whatever hook was installed before when the
// scope ends, also when an ASSERT leaves the test early. Tests install hooks
// only through this class, which is how it knows the previous one.
class scoped_fault_hook {
 public:
  explicit scoped_fault_hook(io_fault_hook hook, int err = EIO);
  ~scoped_fault_hook();
  scoped_fault_hook(const scoped_fault_hook&) = delete;
  scoped_fault_hook& operator=(const scoped_fault_hook&) = delete;

 private:
  io_fault_hook previous_hook_;
  int previous_err_;
};
