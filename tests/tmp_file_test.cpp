// The names a conversion writes under, and what guards the input while it
// is converted: its lock, the check that it has not changed, the backups a
// run made, and the owner the new file gets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "stream.hpp"
#include "test_support.hpp"
#include "tmp_file.hpp"

namespace {

TEST(Names, TemporaryAndBackupNamesFollowTheFirstSeparatorKindFound) {
  struct row { const char* input; std::string tmp; const char* bak; };
  const std::string t = tmp_leaf();
  const row rows[] = {
      {"E1.MVL", t, "E1.bak"},
      {"LEVELS\\E1.MVL", "LEVELS\\" + t, "LEVELS\\E1.bak"},
      {"A:E1.MVL", "A:" + t, "A:E1.bak"},
      {"D/S\\E1.MVL", "D/" + t, "D/S\\E1.bak"},  // "/" is searched first
      {"..\\LEVELS\\E1.MVL", "..\\LEVELS\\" + t, "..\\LEVELS\\E1.bak"},
      {"../lv.d/E1.MVL", "../lv.d/" + t, "../lv.d/E1.bak"},  // dots in the directory part
      {"E1.X.MVL", t, "E1.bak"},                            // from the first dot
      {"E1", t, "E1.bak"},                                  // no dot
      {"dir/E1", "dir/" + t, "dir/E1.bak"},
      {"C:\\A.B\\E1", "C:\\A.B\\" + t, "C:\\A.B\\E1.bak"},
      {".hidden", t, ".bak"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(tmp_name_for(r.input), r.tmp) << r.input;
    EXPECT_EQ(backup_name_for(r.input), r.bak) << r.input;
  }
}

TEST(Guards, AFileAnotherRunIsConvertingFailsAtOnceUntouched) {
  scratch_dir dir;
  const bytes input = build_file(one_raw_level(1));
  const std::string name = dir.file("E1.MVL");
  write_file(name, input);
  int fd = open(name.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  run_result r = run_in_process({"-c", name});
  EXPECT_EQ(r.out, one_file_run(name, name + " is being converted by another run.\n", false));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"E1.MVL"});
  // Listing takes no lock.
  EXPECT_EQ(run_in_process({"-q", name}).status, 0);
  close(fd);
  EXPECT_EQ(run_in_process({"-q", "-c", name}).status, 0);
}

std::string appended_to;
bool append_before_check(io_op op) {
  // The one stat call of a conversion is its check of the input's name.
  if (op == io_op::stat) {
    int fd = open(appended_to.c_str(), O_WRONLY | O_APPEND);
    if (fd >= 0) {
      (void)!write(fd, "more", 4);
      close(fd);
    }
  }
  return false;
}

TEST(Guards, AFileThatChangedDuringItsConversionIsLeftAsItIsNow) {
  scratch_dir dir;
  const bytes input = build_file(one_raw_level(2));
  appended_to = dir.file("E1.MVL");
  write_file(appended_to, input);
  run_result r;
  {
    scoped_fault_hook hook(append_before_check);
    r = run_in_process({"-c", appended_to});
  }
  EXPECT_EQ(r.out, one_file_run(appended_to,
                            "Starting level : 000.\n" + appended_to +
                                " changed while it was being converted.\n",
                            false));
  bytes now = input;
  now.insert(now.end(), {'m', 'o', 'r', 'e'});
  EXPECT_EQ(read_file(appended_to), now);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"E1.MVL"});

  // A file put in its place under the same name counts as changed too.
  write_file(dir.file("OTHER"), input);
  static std::string swap_from, swap_to;
  swap_from = dir.file("OTHER");
  swap_to = appended_to;
  write_file(appended_to, input);
  {
    scoped_fault_hook hook([](io_op op) {
      if (op == io_op::stat) (void)!rename(swap_from.c_str(), swap_to.c_str());
      return false;
    });
    r = run_in_process({"-q", "-c", appended_to});
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(appended_to), input);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"E1.MVL"});
}

// Rewritten in place at the same size, its modification time put back (as
// `dd conv=notrunc` and `touch -r` do): only the change time tells.
std::string rewritten;
struct timespec ctime_at_start {};
bool rewrite_before_check(io_op op) {
  if (op != io_op::stat) return false;
  int fd = open(rewritten.c_str(), O_WRONLY);
  if (fd < 0) return false;
  struct stat st {};
  fstat(fd, &st);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Until the clock has moved on from the change time the run recorded.
  for (int i = 0; i < 100; ++i) {
    (void)!pwrite(fd, "XXXX", 4, 8);
    futimens(fd, times);
    struct stat now {};
    fstat(fd, &now);
    if (now.st_ctim.tv_sec != ctime_at_start.tv_sec || now.st_ctim.tv_nsec != ctime_at_start.tv_nsec) break;
    usleep(5000);
  }
  close(fd);
  return false;
}

TEST(Guards, AFileRewrittenWithItsTimesPutBackCountsAsChanged) {
  scratch_dir dir;
  const bytes input = build_file(one_raw_level(2));
  rewritten = dir.file("E1.MVL");
  write_file(rewritten, input);
  struct stat before {};
  ASSERT_EQ(stat(rewritten.c_str(), &before), 0);
  ctime_at_start = before.st_ctim;
  run_result r;
  {
    scoped_fault_hook hook(rewrite_before_check);
    r = run_in_process({"-c", rewritten});
  }
  EXPECT_EQ(r.out, one_file_run(rewritten,
                                "Starting level : 000.\n" + rewritten + " changed while it was being converted.\n",
                                false));
  bytes now = input;
  std::copy_n("XXXX", 4, now.begin() + 8);
  EXPECT_EQ(read_file(rewritten), now);
  struct stat after {};
  ASSERT_EQ(stat(rewritten.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"E1.MVL"});
}

TEST(Guards, ARunNeverReplacesABackupItMadeItself) {
  scratch_dir dir;
  const bytes mvl = build_file(one_raw_level(3));
  const bytes mvc = build_file(one_raw_level(30));
  write_file(dir.file("E1.MVL"), mvl);
  write_file(dir.file("E1.MVC"), mvc);
  run_result r = run_mavpack({"-q", "-c", "E1.MVL", "./E1.MVC"}, dir.path());
  EXPECT_EQ(r.out, banner + headline(1, "E1.MVL") + headline(2, "./E1.MVC") +
                       "Couldn't rename ./E1.MVC to ./E1.bak.\n" + file_failed + summary(2, 1));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir.file("E1.bak")), mvl);
  EXPECT_EQ(read_file(dir.file("E1.MVC")), mvc);
  EXPECT_LT(read_file(dir.file("E1.MVL")).size(), mvl.size());
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"E1.MVC", "E1.MVL", "E1.bak"}));
  // A backup from an earlier run is replaced as before.
  r = run_mavpack({"-q", "-c", "E1.MVC"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(dir.file("E1.bak")), mvc);
}

TEST(Guards, TheNewFileKeepsTheInputsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  scratch_dir dir;
  write_file(dir.file("E1.MVL"), build_file(one_raw_level(4)));
  ASSERT_EQ(chown(dir.file("E1.MVL").c_str(), 1234, 5678), 0);
  ASSERT_EQ(chmod(dir.file("E1.MVL").c_str(), 0640), 0);
  ASSERT_EQ(run_mavpack({"-q", "-c", "E1.MVL"}, dir.path()).status, 0);
  struct stat st {};
  ASSERT_EQ(stat(dir.file("E1.MVL").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(dir.file("E1.bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);

  // Best effort: a file system that refuses the owner still gets the file,
  // and -v says why it kept ours.
  write_file(dir.file("E2.MVL"), build_file(one_raw_level(5)));
  ASSERT_EQ(chown(dir.file("E2.MVL").c_str(), 1234, 5678), 0);
  run_result r;
  {
    scoped_fault_hook hook([](io_op op) { return op == io_op::fchown; }, EPERM);
    r = run_in_process({"-v", "-c", dir.file("E2.MVL")});
  }
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("fchown " + dir.file(tmp_leaf()) + ": Operation not permitted.\n"),
            std::string::npos)
      << r.out;
  ASSERT_EQ(stat(dir.file("E2.MVL").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

}  // namespace
