// The names a conversion writes under, and what guards the input while it
// is converted: its lock, the check that it has not changed, the backups a
// run made, and the owner the new file gets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>

#include "signals_internal.hpp"
#include "stream.hpp"
#include "test_support.hpp"
#include "files_internal.hpp"
#include "replace_file.hpp"
#include "tmp_names.hpp"

using namespace mavpack;

namespace {

TEST(Names, TemporaryAndBackupNamesFollowTheFirstSeparatorKindFound) {
  struct row {
    const char* input;
    std::string tmp;
    const char* bak;
  };
  const std::string t = tmp_leaf();
  const row rows[] = {
      {"E1.MVL", t, "E1.bak"},
      {"LEVELS\\E1.MVL", "LEVELS\\" + t, "LEVELS\\E1.bak"},
      {"A:E1.MVL", "A:" + t, "A:E1.bak"},
      {"D/S\\E1.MVL", "D/" + t, "D/S\\E1.bak"},  // "/" is searched first
      {"..\\LEVELS\\E1.MVL", "..\\LEVELS\\" + t, "..\\LEVELS\\E1.bak"},
      {"../lv.d/E1.MVL", "../lv.d/" + t, "../lv.d/E1.bak"},  // dots in the directory part
      {"E1.X.MVL", t, "E1.bak"},                             // from the first dot
      {"E1", t, "E1.bak"},                                   // no dot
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
  EXPECT_EQ(r.out,
            one_file_run(appended_to,
                         "Starting level : 000.\n" + appended_to + " changed while it was being converted.\n",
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
  EXPECT_NE(r.out.find("fchown " + dir.file(tmp_leaf()) + ": Operation not permitted.\n"), std::string::npos)
      << r.out;
  ASSERT_EQ(stat(dir.file("E2.MVL").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

// A new file for any target, under a name of its own.

std::string pid_text() { return std::to_string(getpid()); }

TEST(UniqueNames, BesideTheTargetWithItsLeafThePidAndTheAttempt) {
  const std::string p = pid_text();
  EXPECT_EQ(unique_tmp_name_for("E1-03.png", 7), ".E1-03.png." + p + ".7.tmp");
  EXPECT_EQ(unique_tmp_name_for("out/maps/E1-03.tmj", 0), "out/maps/.E1-03.tmj." + p + ".0.tmp");
  EXPECT_EQ(unique_tmp_name_for("/E1.MVL", 12), "/.E1.MVL." + p + ".12.tmp");
  // "\" is no separator here: the file is made on this system.
  EXPECT_EQ(unique_tmp_name_for("a\\b.png", 1), ".a\\b.png." + p + ".1.tmp");
  // A leaf too long for a directory entry is cut, never inside a character.
  std::string long_leaf;
  for (int i = 0; i < 200; ++i) long_leaf += "\xc3\xa9";  // 400 bytes of "é"
  const std::string cut = unique_tmp_name_for("d/" + long_leaf, 3);
  const std::string leaf = cut.substr(2);
  EXPECT_LE(leaf.size(), 255u);
  const std::string tail = "." + p + ".3.tmp";
  ASSERT_EQ(leaf.compare(leaf.size() - tail.size(), tail.size(), tail), 0) << leaf;
  const std::string kept = leaf.substr(1, leaf.size() - 1 - tail.size());
  EXPECT_EQ(kept.size() % 2, 0u);
  EXPECT_EQ(kept, long_leaf.substr(0, kept.size()));
}

TEST(UniqueFiles, MadeExclusivelyCommittedAndRenamedOverTheTarget) {
  scratch_dir dir;
  const std::string target = dir.file("E1-03.png");
  write_file(target, bytes_of("old picture"));
  io_failure why;
  std::unique_ptr<new_file> a = new_file::create(target, &why);
  std::unique_ptr<new_file> b = new_file::create(target, &why);
  ASSERT_TRUE(a && b) << why.call;
  EXPECT_NE(a->name(), b->name());
  struct stat st {};
  ASSERT_EQ(lstat(a->name().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);  // nobody else reads it half written
  EXPECT_EQ(list_dir(dir.path()).size(), 3u);
  b.reset();  // never installed: removed
  EXPECT_EQ(list_dir(dir.path()).size(), 2u);

  ASSERT_TRUE(stream_of(*a).write_block("new picture", 11));
  const mode_t old_mask = umask(027);
  const bool committed = a->commit();
  umask(old_mask);
  ASSERT_TRUE(committed) << a->failure().call;
  ASSERT_TRUE(a->install(target)) << a->failure().call;
  a.reset();
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"E1-03.png"});
  EXPECT_EQ(read_text(target), "new picture");
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // as a newly created file under that umask
}

TEST(UniqueFiles, ANameThatIsTakenIsPassedOverAndALinkThereNotFollowed) {
  scratch_dir dir;
  const std::string target = dir.file("E1.tmj");
  write_file(dir.file("victim"), bytes_of("keep me"));
  io_failure why;
  std::unique_ptr<new_file> probe = new_file::create(target, &why);
  ASSERT_TRUE(probe);
  unsigned long n = 0;
  while (n < 100000 && unique_tmp_name_for(target, n) != probe->name()) ++n;
  ASSERT_EQ(unique_tmp_name_for(target, n), probe->name());
  probe.reset();
  // The next two tries find a link and a file.
  ASSERT_EQ(symlink(dir.file("victim").c_str(), unique_tmp_name_for(target, n + 1).c_str()), 0);
  write_file(unique_tmp_name_for(target, n + 2), bytes_of("someone else's"));
  std::unique_ptr<new_file> t = new_file::create(target, &why);
  ASSERT_TRUE(t) << why.call;
  EXPECT_EQ(t->name(), unique_tmp_name_for(target, n + 3));
  ASSERT_TRUE(stream_of(*t).write_block("map", 3));
  ASSERT_TRUE(t->commit());
  ASSERT_TRUE(t->install(target));
  EXPECT_EQ(read_text(dir.file("victim")), "keep me");
  EXPECT_EQ(read_text(unique_tmp_name_for(target, n + 2)), "someone else's");
  EXPECT_EQ(read_text(target), "map");

  // A failure other than a taken name ends the tries at once, with its reason.
  {
    scoped_fault_hook hook([](io_op op) { return op == io_op::open; }, EACCES);
    EXPECT_FALSE(new_file::create(target, &why));
  }
  EXPECT_STREQ(why.call, "open");
  EXPECT_EQ(why.err, EACCES);
  EXPECT_EQ(list_dir(dir.path()).size(), 4u);
}

// One call of create, write, commit and install failing in turn: nothing
// is left but the target as it was, and the failure names that call.
std::map<io_op, int> unique_calls;
std::pair<io_op, int> unique_failing{io_op::open, 0};
bool count_and_fail(io_op op) { return ++unique_calls[op] == unique_failing.second && op == unique_failing.first; }

bool write_one(const std::string& target, io_failure* failure) {
  std::unique_ptr<new_file> t = new_file::create(target, failure);
  if (!t) return false;
  std::string text(20000, 'x');  // more than the stream's buffer
  if (!stream_of(*t).write_block(text.data(), text.size())) {
    *failure = stream_of(*t).failure();
    return false;
  }
  if (!t->commit() || !t->install(target)) {
    *failure = t->failure();
    return false;
  }
  return true;
}

// A file that must not replace anything: it takes a free name, and a name
// that is taken keeps its file, with or without hard links.
TEST(UniqueFiles, ANewFileTakesOnlyAFreeName) {
  for (bool linkless : {false, true}) {
    SCOPED_TRACE(linkless ? "without hard links" : "with hard links");
    scratch_dir dir;
    const std::string target = dir.file("E2.MVL");
    std::optional<fault_plan> no_links;
    if (linkless) no_links.emplace(std::vector<planned_fault>{{io_op::link, every_call, EPERM}});
    io_failure why;
    std::unique_ptr<new_file> first = new_file::create(target, &why);
    std::unique_ptr<new_file> second = new_file::create(target, &why);
    ASSERT_TRUE(first && second) << why.call;
    ASSERT_TRUE(stream_of(*first).write_block("first", 5) && first->commit());
    ASSERT_TRUE(stream_of(*second).write_block("second", 6) && second->commit());
    ASSERT_TRUE(first->install_new(target)) << first->failure().call;
    EXPECT_FALSE(second->install_new(target));
    EXPECT_EQ(second->failure().err, EEXIST);
    second.reset();
    first.reset();
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"E2.MVL"});
    EXPECT_EQ(read_text(target), "first");
  }
}

TEST(UniqueFiles, EveryCallFailingInTurnLeavesTheTargetAsItWas) {
  scratch_dir dir;
  const std::string target = dir.file("E1-03.png");
  io_failure f;
  {
    unique_failing = {io_op::open, 0};
    unique_calls.clear();
    scoped_fault_hook hook(count_and_fail);
    ASSERT_TRUE(write_one(target, &f));
  }
  const std::map<io_op, int> clean = unique_calls;
  for (io_op op :
       {io_op::open, io_op::fstat, io_op::write, io_op::fchmod, io_op::fsync, io_op::close, io_op::rename})
    EXPECT_GT(clean.at(op), 0) << io_op_name(op);
  int failures = 0;
  for (const auto& [op, total] : clean)
    for (int n = 1; n <= total; ++n) {
      SCOPED_TRACE(std::string(io_op_name(op)) + " #" + std::to_string(n));
      write_file(target, bytes_of("as it was"));
      unique_calls.clear();
      unique_failing = {op, n};
      f = {};
      bool ok;
      {
        scoped_fault_hook hook(count_and_fail);
        ok = write_one(target, &f);
      }
      EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"E1-03.png"});
      if (ok) {
        EXPECT_EQ(read_file(target).size(), 20000u);
        continue;
      }
      ++failures;
      EXPECT_EQ(read_text(target), "as it was");
      ASSERT_NE(f.call, nullptr);
      EXPECT_STREQ(f.call, io_op_name(op));
      EXPECT_EQ(f.err, EIO);
    }
  EXPECT_GT(failures, 5);
}

TEST(UniqueFiles, APairWhoseSecondCannotTakeItsPlaceLeavesNeitherNewFile) {
  scratch_dir dir;
  const std::string picture = dir.file("E1-03-tiles.png"), map = dir.file("E1-03.tmj");
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "an older pair there" : "no older pair");
    if (existed) {
      write_file(picture, bytes_of("old picture"));
      write_file(map, bytes_of("old map"));
    }
    io_failure why;
    std::unique_ptr<new_file> a = new_file::create(picture, &why);
    std::unique_ptr<new_file> b = new_file::create(map, &why);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(stream_of(*a).write_block("new picture", 11) && a->commit());
    ASSERT_TRUE(stream_of(*b).write_block("new map", 7) && b->commit());
    static int renames;
    renames = 0;
    {
      scoped_fault_hook hook([](io_op op) { return op == io_op::rename && ++renames == 2; }, ENOSPC);
      EXPECT_FALSE(new_file::install_pair(*a, picture, *b, map));
    }
    EXPECT_EQ(a->failure().call, nullptr);
    EXPECT_STREQ(b->failure().call, "rename");
    EXPECT_EQ(b->failure().err, ENOSPC);
    a.reset();
    b.reset();
    // The old picture went with the new one; the old map stays.
    EXPECT_EQ(list_dir(dir.path()), existed ? std::vector<std::string>{"E1-03.tmj"} : std::vector<std::string>{});
    if (existed) {
      EXPECT_EQ(read_text(map), "old map");
    }
  }
  // And without a fault both take their names.
  io_failure why;
  std::unique_ptr<new_file> a = new_file::create(picture, &why);
  std::unique_ptr<new_file> b = new_file::create(map, &why);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(stream_of(*a).write_block("p", 1) && a->commit());
  ASSERT_TRUE(stream_of(*b).write_block("m", 1) && b->commit());
  ASSERT_TRUE(new_file::install_pair(*a, picture, *b, map));
  a.reset();
  b.reset();
  EXPECT_EQ(read_text(picture), "p");
  EXPECT_EQ(read_text(map), "m");
  EXPECT_EQ(list_dir(dir.path()).size(), 2u);
}

// Any one or two calls failing while new files are put in place (with hard
// links and without): a step that failed says, file by file, what each
// target holds, and the names hold just that: the older file, the new one
// (a link or a first file that could not be taken away again), or nothing.
TEST(UniqueFiles, AnyTwoFailuresLeaveEachTargetAsItsFileSays) {
  scratch_dir dir;
  const std::vector<std::string> targets = {dir.file("E1-03-tiles.png"), dir.file("E1-03.tmj"),
                                            dir.file("E1.world")};
  const std::vector<std::optional<std::string>> old = {"old picture", std::nullopt, "old world"};
  enum class way { install_new, install_all };
  struct run {
    bool ok;
    std::vector<target_holds> holds;
    std::map<io_op, int> calls;
  };
  auto put = [&](way how, std::vector<planned_fault> faults) {
    for (const std::string& name : list_dir(dir.path())) ::unlink(dir.file(name).c_str());
    const std::size_t n = how == way::install_new ? 1 : targets.size();
    std::vector<std::unique_ptr<new_file>> files;
    std::vector<std::pair<new_file*, std::string>> all;
    for (std::size_t k = 0; k < n; ++k) {
      if (how == way::install_all && old[k]) write_file(targets[k], bytes_of(*old[k]));
      io_failure why;
      files.push_back(new_file::create(targets[k], &why));
      const std::string fresh = "new " + std::to_string(k);
      EXPECT_TRUE(files[k] && stream_of(*files[k]).write_block(fresh.data(), fresh.size()) && files[k]->commit());
      all.emplace_back(files[k].get(), targets[k]);
    }
    run r;
    {
      fault_plan plan(std::move(faults));
      r.ok = how == way::install_new ? files[0]->install_new(targets[0]) : new_file::install_all(all);
      r.calls = plan.calls();
    }
    for (std::size_t k = 0; k < n; ++k) {
      r.holds.push_back(files[k]->holds());
      const std::optional<std::string> was = how == way::install_all ? old[k] : std::nullopt;
      switch (files[k]->holds()) {
        case target_holds::old_content:
          if (was) {
            EXPECT_EQ(read_text(targets[k]), *was) << k;
          } else {
            EXPECT_FALSE(file_exists(targets[k])) << k;
          }
          break;
        case target_holds::new_content: EXPECT_EQ(read_text(targets[k]), "new " + std::to_string(k)) << k; break;
        case target_holds::nothing: EXPECT_FALSE(file_exists(targets[k])) << k; break;
      }
    }
    files.clear();
    // No temporary name outlives its file.
    for (const std::string& name : list_dir(dir.path())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    return r;
  };
  int standing_after_failure = 0;
  for (way how : {way::install_new, way::install_all})
    for (bool linkless : {false, true}) {
      SCOPED_TRACE(std::string(how == way::install_new ? "install_new" : "install_all") +
                   (linkless ? " without hard links" : ""));
      const std::vector<planned_fault> base =
          linkless ? std::vector<planned_fault>{{io_op::link, every_call, EPERM}} : std::vector<planned_fault>{};
      const run clean = put(how, base);
      ASSERT_TRUE(clean.ok);
      // The calls that only undoing a failed step makes come after those.
      std::map<io_op, int> calls = clean.calls;
      for (io_op op : {io_op::lstat, io_op::remove}) calls[op] += 2;
      for (const std::vector<planned_fault>& pair : pairs_of(each_call(calls), with_singles::yes)) {
        std::vector<planned_fault> faults = base;
        faults.insert(faults.end(), pair.begin(), pair.end());
        SCOPED_TRACE(describe(pair.front()) + (pair.size() > 1 ? " and " + describe(pair.back()) : ""));
        const run r = put(how, faults);
        for (std::size_t k = 0; k < r.holds.size(); ++k) {
          if (r.ok) {
            EXPECT_EQ(r.holds[k], target_holds::new_content) << k;
          } else if (r.holds[k] == target_holds::new_content) {
            ++standing_after_failure;
          }
        }
      }
    }
  // The double faults this is about: a failure whose undoing failed too.
  EXPECT_GT(standing_after_failure, 0);
}

// A new file that fails as it is made is removed again at once; when that
// fails too, the failure names the file that stays, and so does discard().
TEST(UniqueFiles, ATemporaryFileThatCannotBeRemovedIsNamed) {
  scratch_dir dir;
  const std::string target = dir.file("E1-03.png");
  io_failure why;
  {
    fault_plan plan({{io_op::fstat, 1}, {io_op::remove, 1}});
    EXPECT_EQ(new_file::create(target, &why), nullptr);
  }
  EXPECT_STREQ(why.call, "fstat");
  ASSERT_FALSE(why.left.empty());
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{why.left.substr(dir.path().size() + 1)});
  ::unlink(why.left.c_str());

  std::unique_ptr<new_file> tmp = new_file::create(target, &why);
  ASSERT_TRUE(tmp);
  struct keep final : reporter {
    std::vector<event> events;
    void report(const event& e) override { events.push_back(e); }
  } rep;
  {
    fault_plan plan({{io_op::remove, 1, EACCES}});
    EXPECT_FALSE(discard_replacement(*tmp, rep));
  }
  ASSERT_EQ(rep.events.size(), 2u);
  EXPECT_EQ(rep.events[0].kind, event_kind::call_failed);
  EXPECT_EQ(rep.events[0].err, EACCES);
  EXPECT_EQ(rep.events[1].kind, event_kind::tmp_not_removed);
  EXPECT_EQ(rep.events[1].path, tmp->name());
  const std::string name = tmp->name();
  tmp.reset();  // said to stay, it is not removed behind the message's back
  EXPECT_TRUE(file_exists(name));
}

TEST(UniqueFiles, AFatalSignalRemovesEveryFileInFlight) {
  scratch_dir dir;
  write_file(dir.file("E1-03.tmj"), bytes_of("old map"));
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    install_signal_handlers();
    io_failure why;
    // One finished and one half written, and one created before them that
    // is already gone again: its slot is taken by the next.
    std::unique_ptr<new_file> gone = new_file::create(dir.file("x.png"), &why);
    gone.reset();
    std::unique_ptr<new_file> a = new_file::create(dir.file("E1-03-tiles.png"), &why);
    std::unique_ptr<new_file> b = new_file::create(dir.file("E1-03.tmj"), &why);
    std::unique_ptr<new_file> c = new_file::create(dir.file("E1-04.tmj"), &why);
    if (!a || !b || !c || !stream_of(*a).write_block("p", 1) || !a->commit()) _exit(3);
    stream_of(*b).write_block("half", 4);
    stream_of(*b).flush();
    raise(SIGTERM);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"E1-03.tmj"});
  EXPECT_EQ(read_text(dir.file("E1-03.tmj")), "old map");
}

}  // namespace
