// import run inside this process with system calls failing on purpose: the
// level file is either replaced exactly (the old one as ".bak") or left as
// it was, its name never empty, and no temporary file stays behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <utility>

#include "app.hpp"
#include "fault_hook.hpp"
#include "import_fixture.hpp"
#include "stream.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

using levelgen::plane_kind;

std::map<io_op, int> calls;  // of the last run
bool no_hard_links = false;  // every link() fails as on FAT

using outcome = here_run;

// mvlmap's command line in this process, both outputs captured together.
here_run run_import(const std::string& dir, std::vector<planned_fault> faults,
                    const std::vector<std::string>& options = {}) {
  std::vector<std::string> args = {"import",           dir + "/E1.MVL", "-l",     "2",
                                   dir + "/E1-02.tmj", "--raw",         "--name", "After the faults"};
  args.insert(args.end(), options.begin(), options.end());
  if (no_hard_links) faults.insert(faults.begin(), {io_op::link, every_call, EPERM});
  here_options how;
  how.capture = dir + "/stdout";
  here_run r = run_mvlmap_here(std::move(args), std::move(faults), how);
  calls = r.calls;
  return r;
}

class ImportFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = build_file(round_trip_fixture(plane_kind::map, 0xABCD, true));
    write_file(dir_.file("E1.MVL"), original_);
    std::vector<std::string> args = {"mvlmap", "export", dir_.file("E1.MVL"),   "-l",
                                     "2",      "-o",     dir_.file("E1-02.tmj")};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(mvlmap_main(static_cast<int>(args.size()), argv.data()), 0);
    // A clean run: what the new file is and which calls a run makes.
    const outcome o = run_import(dir_.path(), {});
    ASSERT_EQ(o.status, 0) << o.out;
    replaced_ = read_file(dir_.file("E1.MVL"));
    ASSERT_NE(replaced_, original_);
    clean_calls_ = calls;
  }

  // Puts the original back and takes away what a run left.
  void reset(bool with_old_backup) {
    write_file(dir_.file("E1.MVL"), original_);
    ::unlink(dir_.file("E1.bak").c_str());
    if (with_old_backup) write_file(dir_.file("E1.bak"), bytes_of("an older backup"));
  }

  // Replaced exactly or unchanged; with one fault, nothing else beside it
  // (a second one may be the removal of the temporary file itself).
  void expect_whole(const outcome& o, bool no_temp_left = true) {
    ASSERT_TRUE(file_exists(dir_.file("E1.MVL"))) << "the level file's name is empty\n" << o.out;
    const bytes now = read_file(dir_.file("E1.MVL"));
    if (o.status == 0) {
      EXPECT_EQ(now, replaced_) << o.out;
      EXPECT_EQ(read_file(dir_.file("E1.bak")), original_);
    } else {
      EXPECT_EQ(now, original_) << "neither replaced nor unchanged\n" << o.out;
    }
    if (!no_temp_left) return;
    for (const std::string& name : list_dir(dir_.path()))
      EXPECT_TRUE(name.find(".TMP") == std::string::npos && name.find(".tmp") == std::string::npos)
          << name << " left behind\n"
          << o.out;
  }

  scratch_dir dir_;
  bytes original_, replaced_;
  std::map<io_op, int> clean_calls_;
};

TEST_F(ImportFaults, EveryCallFailingInTurn) {
  int failures = 0;
  for (const planned_fault& fault : each_call(clean_calls_)) {
    SCOPED_TRACE(describe(fault));
    reset(false);
    const outcome o = run_import(dir_.path(), {fault});
    expect_whole(o);
    if (o.status != 0) ++failures;
  }
  // The sweep reached the steps that matter.
  for (io_op op : {io_op::open, io_op::read, io_op::write, io_op::fsync, io_op::flock, io_op::link, io_op::rename})
    EXPECT_GT(clean_calls_[op], 0) << io_op_name(op);
  EXPECT_GT(failures, 0);
}

// Two failing calls of the replacement step, an older backup in the way.
TEST_F(ImportFaults, EveryPairOfFailingCallsWhileReplacing) {
  const std::vector<planned_fault> step =
      calls_of(clean_calls_,
               {io_op::stat, io_op::lstat, io_op::remove, io_op::link, io_op::rename, io_op::fsync, io_op::close});
  ASSERT_FALSE(step.empty());
  for (const std::vector<planned_fault>& pair : pairs_of(step)) {
    SCOPED_TRACE(describe(pair[0]) + " and " + describe(pair[1]));
    reset(true);
    expect_whole(run_import(dir_.path(), pair), false);
  }
}

// The other backup controls, with and without hard links: every failing
// call of the replacement step and every pair of them. Older backups stay as
// they were; a numbered backup, when one is left, holds the original.
TEST_F(ImportFaults, OtherBackupControlsUnderFailingCalls) {
  struct control_case {
    const char* option;
    const char* made;  // the backup a success makes, or null
  } controls[] = {{"--backup=numbered", "E1.bak.~3~"},
                  {"--backup=existing", "E1.bak.~3~"},
                  {"--backup=none", nullptr}};
  const bytes simple_bak = bytes_of("an older backup"), numbered_bak = bytes_of("an older numbered backup");
  auto reset_all = [&] {
    reset(true);
    write_file(dir_.file("E1.bak.~2~"), numbered_bak);
    ::unlink(dir_.file("E1.bak.~3~").c_str());
  };
  for (const control_case& c : controls)
    for (bool linkless : {false, true}) {
      SCOPED_TRACE(std::string(c.option) + (linkless ? " without hard links" : ""));
      no_hard_links = linkless;
      reset_all();
      const outcome clean = run_import(dir_.path(), {}, {c.option});
      ASSERT_EQ(clean.status, 0) << clean.out;
      ASSERT_EQ(read_file(dir_.file("E1.MVL")), replaced_);
      if (c.made) {
        ASSERT_EQ(read_file(dir_.file(c.made)), original_);
      }
      const std::map<io_op, int> clean_calls = calls;
      std::vector<planned_fault> step;
      for (const planned_fault& f :
           calls_of(clean_calls, {io_op::stat, io_op::lstat, io_op::remove, io_op::link, io_op::rename,
                                  io_op::fsync, io_op::close, io_op::opendir, io_op::readdir, io_op::closedir}))
        // A directory entry failing mid-way takes the path of the first: of
        // the reads, the first, the middle (where existing's second scan
        // starts) and the last.
        if (f.op != io_op::readdir || f.nth == 1 || f.nth == clean_calls.at(io_op::readdir) / 2 + 1 ||
            f.nth == clean_calls.at(io_op::readdir))
          step.push_back(f);
      for (const std::vector<planned_fault>& faults : pairs_of(step, with_singles::yes)) {
        SCOPED_TRACE(describe(faults[0]) + (faults.size() == 1 ? "" : " and " + describe(faults[1])));
        reset_all();
        const outcome o = run_import(dir_.path(), faults, {c.option});
        ASSERT_TRUE(file_exists(dir_.file("E1.MVL"))) << "the level file's name is empty\n" << o.out;
        EXPECT_EQ(read_file(dir_.file("E1.MVL")), o.status == 0 ? replaced_ : original_) << o.out;
        if (c.made && (o.status == 0 || file_exists(dir_.file(c.made)))) {
          EXPECT_EQ(read_file(dir_.file(c.made)), original_) << o.out;
        }
        if (!c.made) {
          EXPECT_FALSE(file_exists(dir_.file("E1.bak.~3~"))) << o.out;
        }
        EXPECT_EQ(read_file(dir_.file("E1.bak")), bytes_of("an older backup")) << o.out;
        EXPECT_EQ(read_file(dir_.file("E1.bak.~2~")), numbered_bak) << o.out;
      }
      EXPECT_GT(clean_calls.count(io_op::rename), 0u);
      if (c.made) {
        EXPECT_GT(clean_calls.count(io_op::readdir), 0u);
      }
    }
  no_hard_links = false;
}

}  // namespace
