// The writer of new files under up to two injected failures (the fault
// hook): files made beside their targets, committed and put in place one at
// a time, where nothing stands yet, or several as one, with or without hard
// links. The input picks the way, which targets hold an older file, the new
// contents and the failing calls. Checked against what each target's name
// holds on disk: a step that succeeded put every new file in place; one
// that failed left each target as its file's holds() says (the older file,
// the new one, or nothing), the target whose step failed and those after it
// with their older files; and once the files are gone no temporary name
// stays.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fault_hook.hpp"
#include "files_internal.hpp"
#include "scratch_files.hpp"

using namespace mavpack;

namespace {

#define WRITER_CHECK(cond)                                                          \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      abort();                                                                      \
    }                                                                               \
  } while (0)

using fuzz::names_in;
using fuzz::spill;

std::string dir;

// What a name holds: its bytes, or nothing.
std::optional<std::string> content_of(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void spill(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) abort();
}

// The calls the writer makes, and errnos that say a call failed without
// claiming anything about the names (no ENOENT, no EEXIST): a hook that
// lies about what stands cannot be checked against what stands.
constexpr io_op writer_ops[] = {io_op::open,   io_op::write, io_op::fsync, io_op::close,  io_op::fstat,
                                io_op::fchmod, io_op::lstat, io_op::link,  io_op::remove, io_op::rename};
constexpr int fault_errs[] = {EIO, ENOSPC, EACCES, EPERM, EROFS, EXDEV, EINVAL, EMLINK};

struct reader {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t next() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

enum class way { install, install_new, install_all };

struct target {
  std::string path;
  std::optional<std::string> old;
  std::string fresh;
  std::unique_ptr<new_file> file;
  std::string left;  // a temporary file said to stay
};

// Makes and commits each new file; false when one of them failed (a failed
// one is gone, the others are committed).
bool make_files(std::vector<target>& targets) {
  bool all = true;
  for (target& t : targets) {
    io_failure why;
    t.file = new_file::create(t.path, &why);
    if (!t.file) {
      WRITER_CHECK(why.call != nullptr);
      t.left = why.left;
      all = false;
      continue;
    }
    const bool written = stream_of(*t.file).write_block(t.fresh.data(), t.fresh.size());
    if (!written || !t.file->commit()) all = false;
  }
  return all;
}

bool put_in_place(way how, std::vector<target>& targets) {
  if (how == way::install) return targets[0].file->install(targets[0].path);
  if (how == way::install_new) return targets[0].file->install_new(targets[0].path);
  std::vector<std::pair<new_file*, std::string>> all;
  for (target& t : targets) all.emplace_back(t.file.get(), t.path);
  return new_file::install_all(all);
}

// What the names hold once the step is over, against what the files say.
void check_targets(way how, const std::vector<target>& targets, bool made, bool ok) {
  if (ok) {
    for (const target& t : targets) {
      WRITER_CHECK(t.file->holds() == target_holds::new_content);
      WRITER_CHECK(content_of(t.path) == t.fresh);
    }
    WRITER_CHECK(how != way::install_new || !targets[0].old);
    return;
  }
  // The file whose step failed; those after it were not tried.
  std::size_t failed = targets.size();
  for (std::size_t k = 0; made && k < targets.size(); ++k)
    if (targets[k].file->failure().call != nullptr && failed == targets.size()) failed = k;
  WRITER_CHECK(!made || failed < targets.size());
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const target& t = targets[k];
    const target_holds holds = t.file ? t.file->holds() : target_holds::old_content;
    // Untried; or the failed step itself, which leaves its target as it
    // was, but for install_new's link that could not be taken back.
    if (!made || k > failed) WRITER_CHECK(holds == target_holds::old_content);
    if (made && k == failed)
      WRITER_CHECK(holds == target_holds::old_content ||
                   (how == way::install_new && holds == target_holds::new_content));
    // Put in place before the failure: taken away again, or standing still.
    if (made && k < failed) WRITER_CHECK(holds != target_holds::old_content);
    switch (holds) {
      case target_holds::old_content: WRITER_CHECK(content_of(t.path) == t.old); break;
      case target_holds::new_content: WRITER_CHECK(content_of(t.path) == t.fresh); break;
      case target_holds::nothing: WRITER_CHECK(!content_of(t.path)); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dir = fuzz::scratch_folder("writer-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (dir.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
  for (const std::string& name : names_in(dir)) unlink((dir + "/" + name).c_str());
  reader in{data, size};
  const std::uint8_t mode = in.next();
  const auto how = static_cast<way>((mode & 3) % 3);
  const std::size_t count = how == way::install_all ? 1 + (mode >> 2) % 3 : 1;
  const bool linkless = (mode & 0x80) != 0;
  const std::uint8_t olds = in.next();
  std::vector<planned_fault> faults;
  if (linkless) faults.push_back({io_op::link, every_call, EPERM});
  for (int k = 0, n = (olds >> 4) % 3; k < n; ++k) {
    const io_op op = writer_ops[in.next() % std::size(writer_ops)];
    const int nth = 1 + in.next() % 6;
    faults.push_back({op, nth, fault_errs[in.next() % std::size(fault_errs)]});
  }
  const char* const leaves[] = {"E1-03-tiles.png", "E1-03.tmj", "E1.world"};
  std::vector<target> targets(count);
  for (std::size_t k = 0; k < count; ++k) {
    target& t = targets[k];
    t.path = dir + "/" + leaves[k];
    if ((olds >> k) & 1) t.old = "old " + std::to_string(k);
    if (t.old) spill(t.path, *t.old);
    t.fresh = "new " + std::to_string(k) + ":";
    for (int b = 0, len = in.next() % 64; b < len; ++b) t.fresh += static_cast<char>(in.next());
  }
  bool made = false, ok = false;
  {
    fault_plan plan(faults);
    made = make_files(targets);
    if (made) ok = put_in_place(how, targets);
    // Removed under the faults too: a file that stays says so.
    for (target& t : targets)
      if (t.file && !t.file->discard()) t.left = t.file->name();
  }
  check_targets(how, targets, made, ok);
  for (target& t : targets) t.file.reset();
  // Every temporary name went with its file, or was said to stay; only
  // targets stand besides.
  for (const target& t : targets)
    if (!t.left.empty()) WRITER_CHECK(content_of(t.left));
  for (const std::string& name : names_in(dir)) {
    bool known = false;
    for (const target& t : targets) known = known || dir + "/" + name == t.path || dir + "/" + name == t.left;
    WRITER_CHECK(known);
  }
  return 0;
}
