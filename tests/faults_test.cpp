// Every system call of a conversion run failing in turn: whatever fails, a
// file is either converted completely (old content under ".bak") or left
// exactly as it was, each failure is reported once, and the run goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "stream.hpp"
#include "expected_text.hpp"
#include "fault_hook.hpp"
#include "fixtures.hpp"
#include "tool_runner.hpp"

using namespace mavpack;

namespace {

const char* name_of(io_op op) { return io_op_name(op); }

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

fixture level_file(std::uint32_t seed) {
  fixture f;
  for (int slot : {0, 1}) {
    fixture_level l;
    l.slot = slot;
    for (int p = 0; p < 3; ++p) l.planes[p] = raw_plane(seed + static_cast<std::uint32_t>(3 * slot + p));
    f.levels.push_back(l);
  }
  f.trailing = bytes(70000, 'e');  // three blocks of trailing data
  return f;
}

TEST(Faults, EveryCallFailingInTurnLosesNothing) {
  const bytes a = build_file(level_file(1));
  const bytes b = build_file(level_file(50));
  bytes a_packed, b_packed;
  std::map<io_op, int> clean_calls;
  for (const char* mode : {"-c", "-d"}) {
    {
      // A clean run tells what the converted files look like and how many
      // calls of each kind a run makes.
      scratch_dir dir;
      write_file(dir.file("A.MVL"), a);
      write_file(dir.file("B.MVL"), b);
      if (std::string(mode) == "-d") {
        write_file(dir.file("A.MVL"), a_packed);
        write_file(dir.file("B.MVL"), b_packed);
      }
      run_result r;
      {
        fault_plan counting;
        r = run_in_process({"-q", mode, dir.file("A.MVL"), dir.file("B.MVL")});
        clean_calls = counting.calls();
      }
      ASSERT_EQ(r.status, 0) << r.out;
      if (std::string(mode) == "-c") {
        a_packed = read_file(dir.file("A.MVL"));
        b_packed = read_file(dir.file("B.MVL"));
      } else {
        ASSERT_EQ(read_file(dir.file("A.MVL")), a);
        ASSERT_EQ(read_file(dir.file("B.MVL")), b);
      }
    }
    const bool compress = std::string(mode) == "-c";
    const bytes& a_in = compress ? a : a_packed;
    const bytes& b_in = compress ? b : b_packed;
    const bytes& a_out = compress ? a_packed : a;
    const bytes& b_out = compress ? b_packed : b;
    int injected = 0;
    for (const planned_fault& fault : each_call(clean_calls)) {
      SCOPED_TRACE(std::string(mode) + " " + describe(fault));
      scratch_dir dir;
      write_file(dir.file("A.MVL"), a_in);
      write_file(dir.file("B.MVL"), b_in);
      run_result r;
      {
        fault_plan failing({fault});
        r = run_in_process({"-q", mode, dir.file("A.MVL"), dir.file("B.MVL")});
      }
      ++injected;
      int failed = 0;
      struct {
        const char* name;
        const bytes& in;
        const bytes& out;
      } files[] = {{"A", a_in, a_out}, {"B", b_in, b_out}};
      for (auto& f : files) {
        bytes now = read_file(dir.file(std::string(f.name) + ".MVL"));
        if (now == f.out) {
          EXPECT_EQ(read_file(dir.file(std::string(f.name) + ".bak")), f.in) << f.name;
        } else {
          EXPECT_EQ(now, f.in) << f.name << ": neither converted nor unchanged\n" << r.out;
          ++failed;
        }
      }
      EXPECT_LE(failed, 1) << "one fault fails one file at most\n" << r.out;
      EXPECT_EQ(count_of(r.out, "File Processing failed."), static_cast<std::size_t>(failed)) << r.out;
      EXPECT_EQ(r.status, failed ? 1 : 0);
    }
    // The sweep covered the steps that matter most.
    for (io_op op : {io_op::open, io_op::read, io_op::write, io_op::fsync, io_op::close, io_op::rename})
      EXPECT_GT(clean_calls[op], 0) << name_of(op);
    std::printf("%s: %d faults injected\n", mode, injected);
  }
}

run_result run_with_faults(const std::vector<planned_fault>& faults, const std::vector<std::string>& args) {
  fault_plan failing(faults);
  return run_in_process(args);
}

bytes converted_copy(const bytes& input) {
  scratch_dir dir;
  write_file(dir.file("E1.MVL"), input);
  EXPECT_EQ(run_in_process({"-q", "-c", dir.file("E1.MVL")}).status, 0);
  return read_file(dir.file("E1.MVL"));
}

enum class left { original, converted };
enum class backup { none, original, older };

struct fault_case {
  const char* name;
  std::vector<planned_fault> faults;
  // Placeholders: <IN>, <TMP> and <BAK> stand for the three names, <DIR>
  // for their directory.
  std::string messages;  // the file's own messages at the default verbosity
  std::string reason;    // the line -v adds
  left input;
  backup bak;
  bool ok;
};

std::string with_names(std::string text, const scratch_dir& dir) {
  const std::pair<const char*, std::string> names[] = {{"<IN>", dir.file("E1.MVL")},
                                                       {"<TMP>", dir.file(tmp_leaf())},
                                                       {"<BAK>", dir.file("E1.bak")},
                                                       {"<DIR>", dir.path()}};
  for (const auto& [key, value] : names)
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, std::strlen(key), value);
  return text;
}

// One failing system call at a time: what the file's run says at the default
// verbosity, the reason -v adds, and what stands under the three names. The
// temporary file is never left.
TEST(Faults, EachFailingCallSaysWhatAndWhyAndLeavesTheNamesWhole) {
  const bytes input = build_file(one_raw_level(7));
  const bytes older = bytes_of("an older backup");
  const bytes converted = converted_copy(input);
  const std::string level = "Starting level : 000.\n";
  const fault_case cases[] = {
      {"open input",
       {{io_op::open, 1, ENOENT}},
       cannot_open,
       "open <IN>: No such file or directory.\n",
       left::original,
       backup::older,
       false},
      {"lock held",
       {{io_op::flock, 1, EWOULDBLOCK}},
       "<IN> is being converted by another run.\n",
       "",
       left::original,
       backup::older,
       false},
      {"lock fails",
       {{io_op::flock, 1, ENOLCK}},
       cannot_open,
       "flock <IN>: No locks available.\n",
       left::original,
       backup::older,
       false},
      {"fstat input",
       {{io_op::fstat, 1, EIO}},
       cannot_open,
       "fstat <IN>: Input/output error.\n",
       left::original,
       backup::older,
       false},
      {"read header",
       {{io_op::read, 1, EIO}},
       no_header,
       "read <IN>: Input/output error.\n",
       left::original,
       backup::older,
       false},
      {"create temp",
       {{io_op::open, 2, ENAMETOOLONG}},
       "Could not create temp file.\n",
       "open <TMP>: File name too long.\n",
       left::original,
       backup::older,
       false},
      {"placeholder",
       {{io_op::write, 1, ENOSPC}},
       "Failed to write header to temp file.\n",
       "write <TMP>: No space left on device.\n",
       left::original,
       backup::older,
       false},
      {"plane write",
       {{io_op::write, 2, ENOSPC}},
       level,
       "write <TMP>: No space left on device.\n",
       left::original,
       backup::older,
       false},
      {"permissions",
       {{io_op::fchmod, 1, EIO}},
       level + "Could not set the permissions of the temp file.\n",
       "fchmod <TMP>: Input/output error.\n",
       left::original,
       backup::older,
       false},
      {"permissions refused",
       {{io_op::fchmod, 1, EPERM}},
       level + "Could not set the permissions of the temp file.\n",
       "fchmod <TMP>: Operation not permitted.\n",
       left::original,
       backup::older,
       false},
      // A file system that keeps no permissions: the file is converted all the same.
      {"no permissions kept",
       {{io_op::fchmod, 1, ENOSYS}},
       level,
       "fchmod <TMP>: Function not implemented.\n",
       left::converted,
       backup::original,
       true},
      {"no permissions kept",
       {{io_op::fchmod, 1, EOPNOTSUPP}},
       level,
       "fchmod <TMP>: Operation not supported.\n",
       left::converted,
       backup::original,
       true},
      {"fsync temp",
       {{io_op::fsync, 1, EIO}},
       level + "Failed to write temp file to disk.\n",
       "fsync <TMP>: Input/output error.\n",
       left::original,
       backup::older,
       false},
      {"close temp",
       {{io_op::close, 1, EIO}},
       level + "Failed to close temp file.\n",
       "close <TMP>: Input/output error.\n",
       left::original,
       backup::older,
       false},
      {"input check",
       {{io_op::stat, 1, EIO}},
       level + "<IN> changed while it was being converted.\n",
       "stat <IN>: Input/output error.\n",
       left::original,
       backup::older,
       false},
      {"old backup stays",
       {{io_op::remove, 1, EACCES}},
       level + "Couldn't rename <IN> to <BAK>.\n",
       "remove <BAK>: Permission denied.\n",
       left::original,
       backup::older,
       false},
      // The link is tried before the old backup is removed: it stays.
      {"link",
       {{io_op::link, 1, EIO}},
       level + "Couldn't rename <IN> to <BAK>.\n",
       "link <IN>: Input/output error.\n",
       left::original,
       backup::older,
       false},
      {"link after the old backup went",
       {{io_op::link, 1, EEXIST}, {io_op::link, 2, EIO}},
       level + "Couldn't rename <IN> to <BAK>.\n",
       "link <IN>: Input/output error.\n",
       left::original,
       backup::none,
       false},
      {"no hard links",
       {{io_op::link, 1, EPERM}},
       level,
       "link <IN>: Operation not permitted.\n",
       left::converted,
       backup::original,
       true},
      {"rename over input",
       {{io_op::rename, 1, EIO}},
       level + "Couldn't rename <TMP> to <IN>.\n",
       "rename <TMP>: Input/output error.\n",
       left::original,
       backup::original,
       false},
      {"no hard links, rename input",
       {{io_op::link, 1, EPERM}, {io_op::rename, 1, EXDEV}},
       level + "Couldn't rename <IN> to <BAK>.\n",
       "rename <IN>: Invalid cross-device link.\n",
       left::original,
       backup::none,
       false},
      {"no hard links, rolled back",
       {{io_op::link, 1, EPERM}, {io_op::rename, 2, EIO}},
       level + "Couldn't rename <TMP> to <IN>.\n",
       "rename <TMP>: Input/output error.\n",
       left::original,
       backup::none,
       false},
      {"directory sync",
       {{io_op::fsync, 2, EIO}},
       level + "Could not sync the directory of <IN>.\n",
       "fsync <DIR>: Input/output error.\n",
       left::converted,
       backup::original,
       true},
  };
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool verbose : {false, true}) {
      scratch_dir dir;
      write_file(dir.file("E1.MVL"), input);
      write_file(dir.file("E1.bak"), older);
      run_result r = run_with_faults(c.faults, {verbose ? "-v" : "-i", "-c", dir.file("E1.MVL")});
      const std::string reason = with_names(c.reason, dir);
      if (verbose) {
        if (!reason.empty()) {
          EXPECT_NE(r.out.find(reason), std::string::npos) << reason << r.out;
        }
      } else {
        EXPECT_EQ(r.out, one_file_run(dir.file("E1.MVL"), with_names(c.messages, dir), c.ok));
      }
      EXPECT_EQ(r.status, c.ok ? 0 : 1);
      EXPECT_EQ(read_file(dir.file("E1.MVL")), c.input == left::original ? input : converted);
      EXPECT_FALSE(file_exists(dir.file(tmp_leaf()))) << "a temporary file is left";
      switch (c.bak) {
        case backup::none: EXPECT_FALSE(file_exists(dir.file("E1.bak"))); break;
        case backup::original: EXPECT_EQ(read_file(dir.file("E1.bak")), input); break;
        case backup::older: EXPECT_EQ(read_file(dir.file("E1.bak")), older); break;
      }
    }
  }
}

// A new file that could not take the input's name, and then could not be
// removed either, stays, and the run names it; the input is as it was.
TEST(Faults, ATemporaryFileThatCannotBeRemovedIsNamed) {
  const bytes input = build_file(one_raw_level(7));
  scratch_dir dir;
  write_file(dir.file("E1.MVL"), input);
  const run_result r =
      run_with_faults({{io_op::rename, 1, EIO}, {io_op::remove, every_call, EACCES}}, {"-c", dir.file("E1.MVL")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, one_file_run(dir.file("E1.MVL"),
                                with_names("Starting level : 000.\nCouldn't rename <TMP> to <IN>.\n"
                                           "Could not remove temp file <TMP>.\n",
                                           dir),
                                false));
  EXPECT_EQ(read_file(dir.file("E1.MVL")), input);
  EXPECT_TRUE(file_exists(dir.file(tmp_leaf())));
}

// A name found absent is not removed; a leftover at the temporary name is,
// and when it cannot be, the file is not converted.
TEST(Faults, ALeftoverThatCannotBeRemovedStopsTheFile) {
  const bytes input = build_file(one_raw_level(7));
  const bytes leftover = bytes_of("a leftover");
  for (bool verbose : {false, true}) {
    scratch_dir dir;
    write_file(dir.file("E1.MVL"), input);
    write_file(dir.file(tmp_leaf()), leftover);
    const run_result r =
        run_with_faults({{io_op::remove, 1, EACCES}}, {verbose ? "-v" : "-i", "-c", dir.file("E1.MVL")});
    if (verbose) {
      EXPECT_NE(r.out.find(with_names("remove <TMP>: Permission denied.\n", dir)), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, one_file_run(dir.file("E1.MVL"), "Could not create temp file.\n", false));
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir.file("E1.MVL")), input);
    EXPECT_EQ(read_file(dir.file(tmp_leaf())), leftover);
    EXPECT_FALSE(file_exists(dir.file("E1.bak")));
  }
  // Without a leftover or an old backup, a conversion removes nothing.
  scratch_dir dir;
  write_file(dir.file("E1.MVL"), input);
  fault_plan counting;
  ASSERT_EQ(run_in_process({"-q", "-c", dir.file("E1.MVL")}).status, 0);
  EXPECT_EQ(counting.calls().count(io_op::remove), 0u);
  // The backup name once, before the work; the link then finds it free,
  // and the temporary name is made without a look.
  EXPECT_EQ(counting.calls().at(io_op::lstat), 1);
}

// A one-level file is read whole with its header; in a larger one a plane
// read of its own fails its level.
TEST(Faults, APlaneThatCannotBeReadFailsItsLevel) {
  fixture f = one_raw_level(7);
  fixture_level second = f.levels[0];
  second.slot = 1;
  f.levels.push_back(second);
  const bytes input = build_file(f);
  const bytes older = bytes_of("an older backup");
  for (bool verbose : {false, true}) {
    scratch_dir dir;
    write_file(dir.file("E1.MVL"), input);
    write_file(dir.file("E1.bak"), older);
    const run_result r =
        run_with_faults({{io_op::read, 2, EIO}}, {verbose ? "-v" : "-i", "-c", dir.file("E1.MVL")});
    if (verbose) {
      EXPECT_NE(r.out.find(with_names("read <IN>: Input/output error.\n", dir)), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("Reading plane 0 (32768 bytes at offset 104712)"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, one_file_run(dir.file("E1.MVL"), "Starting level : 000.\nStarting level : 001.\n", false));
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir.file("E1.MVL")), input);
    EXPECT_EQ(read_file(dir.file("E1.bak")), older);
    EXPECT_FALSE(file_exists(dir.file(tmp_leaf())));
  }
}

// The trailing data is copied in the kernel; where the kernel cannot copy
// between the files it goes through the streams, and a copy that fails is
// the temporary file's failed write, as a failed block write would be.
TEST(Faults, TheTrailingDataIsCopiedWholeOrItsFailureNamesTheTemporaryFile) {
  fixture f = one_raw_level(7);
  f.trailing = bytes(3u << 20, 't');
  f.trailing[12345] = 'x';
  const bytes input = build_file(f);
  const bytes converted = converted_copy(input);
  ASSERT_EQ(bytes(converted.end() - static_cast<std::ptrdiff_t>(f.trailing.size()), converted.end()), f.trailing);
  for (int refusal : {EXDEV, ENOSYS, EINVAL, EOPNOTSUPP}) {
    scratch_dir dir;
    write_file(dir.file("E1.MVL"), input);
    const run_result r =
        run_with_faults({{io_op::copy_range, every_call, refusal}}, {"-q", "-c", dir.file("E1.MVL")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir.file("E1.MVL")), converted) << refusal;
  }
  scratch_dir dir;
  write_file(dir.file("E1.MVL"), input);
  const run_result r = run_with_faults({{io_op::copy_range, 1, ENOSPC}}, {"-v", "-c", dir.file("E1.MVL")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Failed to copy extra data across\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(with_names("write <TMP>: No space left on device.\n", dir)), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir.file("E1.MVL")), input);
  EXPECT_FALSE(file_exists(dir.file(tmp_leaf())));
}

// The input name holds a complete file whichever two calls of the
// replacement step fail, the first of them also failing as on a file system
// without hard links.
TEST(Faults, AnyTwoFailuresInTheReplacementNeverLeaveTheInputNameEmpty) {
  const bytes input = build_file(one_raw_level(7));
  const bytes converted = converted_copy(input);
  // The replacement step begins with the check of the input's name, the
  // only stat call of a conversion; its calls are counted from there.
  int longest = 0;
  for (int err : {0, EPERM}) {  // the step with hard links, and without
    scratch_dir dir;
    write_file(dir.file("E1.MVL"), input);
    std::vector<planned_fault> no_links;
    if (err != 0) no_links.push_back({io_op::link, every_call, err});
    fault_plan counting(no_links, io_op::stat);
    ASSERT_EQ(run_in_process({"-q", "-c", dir.file("E1.MVL")}).status, 0);
    longest = std::max(longest, static_cast<int>(counting.counted()));
  }
  std::vector<planned_fault> positions;
  for (int i = 1; i <= longest; ++i) positions.push_back({std::nullopt, i});
  int runs = 0;
  for (const std::vector<planned_fault>& pair : pairs_of(positions)) {
    for (int err : {EIO, EPERM}) {
      const int i = pair[0].nth, j = pair[1].nth;
      SCOPED_TRACE("calls " + std::to_string(i) + " and " + std::to_string(j) + ", first errno " +
                   std::strerror(err));
      scratch_dir dir;
      write_file(dir.file("E1.MVL"), input);
      std::vector<io_op> failed_ops;
      run_result r;
      {
        fault_plan failing({{std::nullopt, i, err}, {std::nullopt, j, EIO}}, io_op::stat);
        r = run_in_process({"-q", "-c", dir.file("E1.MVL")});
        failed_ops = failing.failed();
      }
      ++runs;
      ASSERT_TRUE(file_exists(dir.file("E1.MVL"))) << "the input name is empty\n" << r.out;
      bytes now = read_file(dir.file("E1.MVL"));
      if (now == converted) {
        EXPECT_EQ(read_file(dir.file("E1.bak")), input);
      } else {
        EXPECT_EQ(now, input) << "neither converted nor unchanged";
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.out.find("File Processing failed."), std::string::npos) << r.out;
      }
      // Only a failed removal of the temporary file (or of the look that
      // makes sure it is ours) may leave it behind.
      bool removal_failed = false;
      for (io_op op : failed_ops) removal_failed |= op == io_op::lstat || op == io_op::remove;
      if (!removal_failed) {
        EXPECT_FALSE(file_exists(dir.file(tmp_leaf())));
      }
    }
  }
  std::printf("%d double faults injected over %d calls\n", runs, longest);
}

}  // namespace
