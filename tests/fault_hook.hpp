// Injected system-call failures for the length of a scope, and the plans
// and sweeps of the fault suites: every call in turn, every pair of a step.
#pragma once

#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "stream.hpp"

// Installs `hook` and puts back whatever hook was installed before when the
// scope ends, also when an ASSERT leaves the test early. Tests install hooks
// only through this class, which is how it knows the previous one.
class scoped_fault_hook {
 public:
  explicit scoped_fault_hook(mavpack::io_fault_hook hook, int err = EIO);
  ~scoped_fault_hook();
  scoped_fault_hook(const scoped_fault_hook&) = delete;
  scoped_fault_hook& operator=(const scoped_fault_hook&) = delete;

 private:
  mavpack::io_fault_hook previous_hook_;
  int previous_err_;
};

// One call to fail: the nth call of op, counted from where the plan starts
// counting (every one of them with every_call), or without op the nth call
// of any kind; errno is err.
constexpr int every_call = -1;
struct planned_fault {
  std::optional<mavpack::io_op> op;
  int nth;
  int err = EIO;
};

// "rename #2" (or "call #7"), for traces.
std::string describe(const planned_fault& f);

// While it lives, counts the calls of each kind and fails the planned ones.
// With `from`, counting starts at the first call of that kind: the calls
// before it neither count nor fail. One plan at a time.
class fault_plan {
 public:
  explicit fault_plan(std::vector<planned_fault> faults = {}, std::optional<mavpack::io_op> from = {});
  ~fault_plan();
  fault_plan(const fault_plan&) = delete;
  fault_plan& operator=(const fault_plan&) = delete;

  // Called before every call, counted or not (to look at the disk then).
  void watch(std::function<void(mavpack::io_op)> look) { watch_ = std::move(look); }

  const std::map<mavpack::io_op, int>& calls() const { return calls_; }  // per kind
  std::size_t counted() const { return counted_; }                       // all kinds together
  const std::vector<mavpack::io_op>& failed() const { return failed_; }

 private:
  static bool hook(mavpack::io_op op);

  std::vector<planned_fault> faults_;
  std::optional<mavpack::io_op> from_;
  bool counting_;
  std::map<mavpack::io_op, int> calls_;
  std::size_t counted_ = 0;
  std::vector<mavpack::io_op> failed_;
  std::function<void(mavpack::io_op)> watch_;
  scoped_fault_hook hook_;
};

// Each call that a clean run made (`clean`: its counts), one at a time.
std::vector<planned_fault> each_call(const std::map<mavpack::io_op, int>& clean);
// The calls of these kinds that a clean run made, one at a time.
std::vector<planned_fault> calls_of(const std::map<mavpack::io_op, int>& clean,
                                    const std::vector<mavpack::io_op>& kinds);
// Every pair of them (the first earlier in the list than the second), and
// with singles each one alone as well, before its pairs.
enum class with_singles { no, yes };
std::vector<std::vector<planned_fault>> pairs_of(const std::vector<planned_fault>& calls,
                                                 with_singles singles = with_singles::no);
