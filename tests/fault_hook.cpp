/*
 * Makes chosen system calls fail while an object lives. Hooks go in through install, which
 * remembers the current one so that nested scopes can restore it. A fault_plan installs its static
 * hook, which reaches the plan through active_plan, counts each call and compares it with the
 * planned faults. The functions at the end turn the counts of a clean run into lists of faults to
 * try.
 */
#include "fault_hook.hpp"

using namespace mavpack;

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

namespace {
fault_plan* active_plan = nullptr;
}  // namespace

std::string describe(const planned_fault& f) {
  const std::string what = f.op ? io_op_name(*f.op) : "call";
  return what + (f.nth == every_call ? " (every one)" : " #" + std::to_string(f.nth));
}

// hook_ is the last member, so the hook is installed after the counters exist and removed before
// they go.
fault_plan::fault_plan(std::vector<planned_fault> faults, std::optional<io_op> from)
    : faults_(std::move(faults)), from_(from), counting_(!from), hook_(hook) {
  active_plan = this;  // before any call can reach the hook: none runs in between
}

fault_plan::~fault_plan() { active_plan = nullptr; }

bool fault_plan::hook(io_op op) {
  fault_plan& p = *active_plan;
  if (p.watch_) p.watch_(op);
  if (!p.counting_) {
    // Calls before the first from_ call pass uncounted; that call itself is number 1.
    if (op != *p.from_) return false;
    p.counting_ = true;
  }
  const int n = ++p.calls_[op];
  const int position = static_cast<int>(++p.counted_);
  for (const planned_fault& f : p.faults_) {
    // In the sequence open, read, read the last call has n 2 and position 3, so both "read #2" and
    // "call #3" hit it.
    const bool hit = f.op ? *f.op == op && (f.nth == every_call || f.nth == n) : f.nth == position;
    if (hit) {
      p.failed_.push_back(op);
      errno = f.err;
      return true;
    }
  }
  return false;
}

std::vector<planned_fault> each_call(const std::map<io_op, int>& clean) {
  std::vector<planned_fault> v;
  for (const auto& [op, total] : clean)
    for (int n = 1; n <= total; ++n) v.push_back({op, n});
  return v;
}

std::vector<planned_fault> calls_of(const std::map<io_op, int>& clean, const std::vector<io_op>& kinds) {
  std::vector<planned_fault> v;
  for (io_op op : kinds) {
    const auto it = clean.find(op);
    for (int n = 1, total = it == clean.end() ? 0 : it->second; n <= total; ++n) v.push_back({op, n});
  }
  return v;
}

std::vector<std::vector<planned_fault>> pairs_of(const std::vector<planned_fault>& calls, with_singles singles) {
  std::vector<std::vector<planned_fault>> v;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (singles == with_singles::yes) v.push_back({calls[i]});
    // Starting at i + 1 avoids self-pairs and mirrored pairs: a, b, c give ab, ac, bc.
    for (std::size_t j = i + 1; j < calls.size(); ++j) v.push_back({calls[i], calls[j]});
  }
  return v;
}
