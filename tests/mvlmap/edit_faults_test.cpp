// The edit subcommands run inside this process with each system call
// failing in turn: every file is either exactly as a clean run leaves it or
// as it was, no temporary file stays, and a move between two files never
// loses the level (when its clear fails it is in both, and says so).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "app.hpp"
#include "fault_hook.hpp"
#include "import_fixture.hpp"
#include "stream.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

using levelgen::plane_kind;
using snapshot = std::map<std::string, std::optional<bytes>>;

using outcome = here_run;

// mvlmap's command line in this process, both outputs captured together,
// under the faults; `watch` looks at each call before it is made.
outcome run_here(const std::string& dir, std::vector<std::string> args, std::vector<planned_fault> faults,
                 std::function<void(io_op)> watch = {}) {
  here_options how;
  how.capture = dir + "/../out";
  how.watch = std::move(watch);
  return run_mvlmap_here(std::move(args), std::move(faults), how);
}

struct edit_case {
  const char* what;
  std::vector<std::string> args;  // run in the level files' directory
};

class EditFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(files_.c_str(), 0700), 0);
    original_["E1.MVL"] = build_file(round_trip_fixture(plane_kind::map, 0xABCD, true));
    original_["F.MVL"] = build_file(round_trip_fixture(plane_kind::noise, 0x5678, false));
    original_["N.MVL"] = std::nullopt;
  }

  void reset() {
    for (const std::string& name : list_dir(files_)) ::unlink((files_ + "/" + name).c_str());
    for (const auto& [name, content] : original_)
      if (content) write_file(files_ + "/" + name, *content);
  }

  snapshot now() const {
    snapshot s;
    for (const auto& [name, content] : original_)
      s[name] =
          file_exists(files_ + "/" + name) ? std::optional<bytes>(read_file(files_ + "/" + name)) : std::nullopt;
    return s;
  }

  std::vector<std::string> in_files(const std::vector<std::string>& args) const {
    std::vector<std::string> out;
    for (const std::string& a : args) out.push_back(a.find(".MVL") != std::string::npos ? files_ + "/" + a : a);
    return out;
  }

  void expect_no_temporary_file(const std::string& out) const {
    for (const std::string& name : list_dir(files_))
      EXPECT_TRUE(name.find(".tmp") == std::string::npos && name.find(".TMP") == std::string::npos)
          << name << " left behind\n"
          << out;
  }

  scratch_dir dir_;
  std::string files_ = dir_.file("files");
  snapshot original_;
};

TEST_F(EditFaults, EachCallFailingInTurnLeavesTheFilesAsTheyWereOrAsEdited) {
  const edit_case cases[] = {
      {"copy between files", {"copy", "E1.MVL", "-l", "2", "F.MVL", "--to", "7"}},
      {"copy within a file", {"copy", "E1.MVL", "-l", "2", "E1.MVL", "--to", "3"}},
      {"move within a file", {"move", "E1.MVL", "-l", "4", "E1.MVL", "--to", "9"}},
      {"swap", {"swap", "E1.MVL", "0", "3"}},
      {"clear", {"clear", "F.MVL", "-l", "0-2"}},
      {"rename", {"rename", "F.MVL", "-l", "4", "Renamed"}},
      {"new", {"new", "N.MVL"}},
      // BASE and OURS the same file: THEIRS' levels are taken, stored as OURS stores its slots.
      {"merge over ours", {"merge", "--backup", "F.MVL", "F.MVL", "E1.MVL"}},
      {"merge into a new file", {"merge", "F.MVL", "F.MVL", "E1.MVL", "-o", "N.MVL"}},
  };
  for (const edit_case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    const outcome clean = run_here(files_, in_files(c.args), {});
    ASSERT_EQ(clean.status, 0) << clean.out;
    const snapshot edited = now();
    ASSERT_NE(edited, original_);
    int failures = 0;
    for (const planned_fault& fault : each_call(clean.calls)) {
      SCOPED_TRACE(describe(fault));
      reset();
      const outcome o = run_here(files_, in_files(c.args), {fault});
      EXPECT_EQ(now(), o.status == 0 ? edited : original_) << o.out;
      if (o.status == 0)
        for (const auto& [name, content] : original_)
          if (content && edited.at(name) != content) {
            EXPECT_EQ(read_file(files_ + "/" + name.substr(0, name.find('.')) + ".bak"), *content) << o.out;
          }
      expect_no_temporary_file(o.out);
      if (o.status != 0) ++failures;
    }
    EXPECT_GT(failures, 0);
  }
}

// A move between two files is two replacements: a failure in the second
// leaves the level in both files, never in neither.
TEST_F(EditFaults, AMoveBetweenFilesNeverLosesTheLevel) {
  const std::vector<std::string> args = in_files({"move", "E1.MVL", "-l", "2", "F.MVL", "--to", "8"});
  reset();
  const outcome clean = run_here(files_, args, {});
  ASSERT_EQ(clean.status, 0) << clean.out;
  const snapshot moved = now();
  snapshot copied = original_;
  copied["F.MVL"] = moved.at("F.MVL");
  int in_both = 0;
  for (const planned_fault& fault : each_call(clean.calls)) {
    SCOPED_TRACE(describe(fault));
    reset();
    const outcome o = run_here(files_, args, {fault});
    const snapshot s = now();
    const std::string target = files_ + "/F.MVL: level 08: ";
    const std::string source = "level 02 of " + files_ + "/E1.MVL\n";
    if (o.status == 0) {
      EXPECT_EQ(s, moved) << o.out;
      EXPECT_NE(o.out.find(target + "moved from " + source), std::string::npos) << o.out;
    } else if (s == copied) {
      ++in_both;
      EXPECT_NE(o.out.find(files_ + "/E1.MVL: level 2: not cleared: the level is in both files now, here and in " +
                           files_ + "/F.MVL: level 8\n"),
                std::string::npos)
          << o.out;
      // What stands is a copy, and it is said so.
      EXPECT_NE(o.out.find(target + "copied from " + source), std::string::npos) << o.out;
    } else {
      EXPECT_EQ(s, original_) << o.out;
    }
    expect_no_temporary_file(o.out);
  }
  EXPECT_GT(in_both, 0);
}

// A file that appears under the name while `new` writes its own is kept:
// the new file takes the name only while it is free.
TEST_F(EditFaults, NewNeverReplacesAFileThatAppearsMeanwhile) {
  reset();
  const std::string target = files_ + "/N.MVL";
  bool planted = false;
  const outcome o = run_here(files_, {"new", target}, {}, [&](io_op op) {
    if ((op == io_op::link || op == io_op::rename) && !planted) {
      planted = true;
      write_file(target, bytes_of("someone else's file"));
    }
  });
  EXPECT_TRUE(planted);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "mvlmap: " + target + ": not made: it exists\n");
  EXPECT_EQ(read_file(target), bytes_of("someone else's file"));
  expect_no_temporary_file(o.out);
}

// When a failed step cannot be undone either, what stands is said: a new
// file that keeps its name after all, a temporary file that stays.
TEST_F(EditFaults, AFailureWhoseUndoingFailsTooSaysWhatStands) {
  reset();
  // new: the temporary name cannot be removed once the file is linked to
  // its target, and the link cannot be taken back either.
  const std::string target = files_ + "/N.MVL";
  outcome o = run_here(files_, {"new", target}, {{io_op::remove, 1}, {io_op::remove, 2}});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "mvlmap: " + target +
                       ": made, but a step after it took its name failed (unlink): " + std::strerror(EIO) + "\n");
  ASSERT_TRUE(file_exists(target));
  EXPECT_EQ(read_file(target).size(), header_size);
  expect_no_temporary_file(o.out);  // its file, when it went, took the other name along

  // clear: the new file can take the name no more than it can be removed.
  reset();
  o = run_here(files_, in_files({"clear", "F.MVL", "-l", "0"}),
               {{io_op::rename, every_call}, {io_op::remove, every_call}});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(now().at("F.MVL"), original_.at("F.MVL"));
  std::vector<std::string> left;
  for (const std::string& name : list_dir(files_))
    if (name.rfind(".F.MVL.", 0) == 0) left.push_back(name);
  ASSERT_EQ(left.size(), 1u) << o.out;
  const std::string tmp = files_ + "/" + left[0];
  EXPECT_NE(o.out.find("mvlmap: " + files_ + "/F.MVL: remove " + tmp + ": " + std::strerror(EIO) + "\n" +
                       "mvlmap: " + files_ + "/F.MVL: the temporary file " + tmp + " could not be removed\n"),
            std::string::npos)
      << o.out;
}

}  // namespace
