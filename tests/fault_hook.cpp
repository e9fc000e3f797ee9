#include "fault_hook.hpp"

namespace {
io_fault_hook installed_hook = nullptr;
int installed_err = EIO;

void install(io_fault_hook hook, int err) {
  installed_hook = hook;
  installed_err = err;
  set_io_fault_hook(hook, err);
}
}  // namespace

scoped_fault_hook::scoped_fault_hook(io_fault_hook hook, int err)
    : previous_hook_(installed_hook), previous_err_(installed_err) {
  install(hook, err);
}

scoped_fault_hook::~scoped_fault_hook() { install(previous_hook_, previous_err_); }
