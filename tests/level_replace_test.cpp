// Edits of a level file through the library, as a program other than
// mavpack makes them: the backups an edit made are the caller's value, so
// one process may edit one file more than once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <optional>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "level_edit_internal.hpp"
#include "open_mvl.hpp"
#include "printer.hpp"
#include "scratch.hpp"

using namespace mavpack;

namespace {

// Keeps every event's words, to show them when an edit fails.
class recording_reporter final : public reporter {
 public:
  void report(const event& e) override {
    lines += e.call != nullptr ? std::string(e.call) + " " + e.path : event_words(e);
    lines += "\n";
  }
  std::string lines;
};

// Puts the planes raw_plane(seed) .. raw_plane(seed + 2) into slot 0, raw.
bool edit(const std::string& file, std::uint32_t seed, backup_registry& backups, reporter& rep) {
  locked_opening in = open_locked_level_file(file, {}, rep);
  if (!in.file) return false;
  put_planes planes;
  planes.record = in.file->header().levels[0];
  for (int p = 0; p < num_planes; ++p) {
    planes.raw[p] = raw_plane(seed + static_cast<std::uint32_t>(p));
    planes.storage[p] = plane_storage::raw;
  }
  return apply_level_edit(*in.file, level_edit{{slot_change{0, planes}}}, backups, rep).status ==
         edit_status::written;
}

bytes plane_of(const std::string& file, int p) {
  null_reporter quiet;
  filehdr_ptr hdr = open_mvl_file(file, false, {}, quiet);
  if (!hdr) return {};
  bytes plane(hdr->levels[0].planelength[p]);
  if (!read_mvl_plane(*hdr->stream, plane.data(), hdr->levels[0].planestart[p], hdr->levels[0].planelength[p]))
    return {};
  return plane;
}

TEST(LevelEdits, TwoEditsOfOneFileInOneProcessBothLand) {
  scratch_dir dir;
  const std::string file = dir.file("E1.MVL");
  write_file(file, build_file(one_raw_level(1)));
  const bytes original = read_file(file);

  recording_reporter rep;
  backup_registry first;
  ASSERT_TRUE(edit(file, 10, first, rep)) << rep.lines;
  const bytes after_first = read_file(file);
  EXPECT_EQ(read_file(dir.file("E1.bak")), original);
  EXPECT_EQ(plane_of(file, 2), raw_plane(12));

  backup_registry second;
  ASSERT_TRUE(edit(file, 20, second, rep)) << rep.lines;
  EXPECT_EQ(read_file(dir.file("E1.bak")), after_first);
  for (int p = 0; p < num_planes; ++p) EXPECT_EQ(plane_of(file, p), raw_plane(20 + p)) << "plane " << p;
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"E1.MVL", "E1.bak"}));
}

// Within one registry (one mavpack command line) a backup made is never
// replaced: the second edit is refused and changes nothing.
TEST(LevelEdits, OneRegistryNeverReplacesABackupItMade) {
  scratch_dir dir;
  const std::string file = dir.file("E1.MVL");
  write_file(file, build_file(one_raw_level(1)));
  const bytes original = read_file(file);

  recording_reporter rep;
  backup_registry backups;
  ASSERT_TRUE(edit(file, 10, backups, rep)) << rep.lines;
  const bytes after_first = read_file(file);
  EXPECT_FALSE(edit(file, 20, backups, rep));
  EXPECT_NE(rep.lines.find("Couldn't rename " + file + " to " + dir.file("E1.bak") + "\n"), std::string::npos)
      << rep.lines;
  EXPECT_EQ(read_file(file), after_first);
  EXPECT_EQ(read_file(dir.file("E1.bak")), original);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"E1.MVL", "E1.bak"}));
}

// The directory the process was in, restored however the test ends.
class cwd_restorer {
 public:
  cwd_restorer() : fd_(::open(".", O_RDONLY | O_DIRECTORY)) {}
  ~cwd_restorer() {
    if (fd_ >= 0 && ::fchdir(fd_) != 0) std::abort();  // every later test would run elsewhere
    if (fd_ >= 0) ::close(fd_);
  }
  cwd_restorer(const cwd_restorer&) = delete;
  cwd_restorer& operator=(const cwd_restorer&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A file opened by a relative name is the file replaced, whatever directory
// the process is in by then; the messages name it as it was given. The
// other directory holds a file of the same name that nothing touches.
TEST(LevelEdits, AnEditReplacesTheFileItOpenedAfterAChangeOfDirectory) {
  scratch_dir dir, elsewhere;
  write_file(dir.file("E1.MVL"), build_file(one_raw_level(1)));
  write_file(elsewhere.file("E1.MVL"), build_file(one_raw_level(2)));
  const bytes original = read_file(dir.file("E1.MVL"));
  const bytes other = read_file(elsewhere.file("E1.MVL"));

  cwd_restorer back;
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  recording_reporter rep;
  backup_registry backups;
  locked_opening first = open_locked_level_file("E1.MVL", {}, rep);
  ASSERT_TRUE(first.file) << rep.lines;
  ASSERT_EQ(::chdir(elsewhere.path().c_str()), 0);
  put_planes planes;
  planes.record = first.file->header().levels[0];
  for (int p = 0; p < num_planes; ++p) {
    planes.raw[p] = raw_plane(30 + static_cast<std::uint32_t>(p));
    planes.storage[p] = plane_storage::raw;
  }
  const level_edit e{{slot_change{0, planes}}};
  EXPECT_EQ(apply_level_edit(*first.file, e, backups, rep).status, edit_status::written) << rep.lines;
  first.file.reset();
  EXPECT_EQ(plane_of(dir.file("E1.MVL"), 1), raw_plane(31));
  EXPECT_EQ(read_file(dir.file("E1.bak")), original);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"E1.MVL", "E1.bak"}));
  EXPECT_EQ(read_file(elsewhere.file("E1.MVL")), other);
  EXPECT_EQ(list_dir(elsewhere.path()), (std::vector<std::string>{"E1.MVL"}));

  // A second edit under the same registry is refused, as the backup it
  // would replace is one this registry made; said with the names given.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  locked_opening second = open_locked_level_file("E1.MVL", {}, rep);
  ASSERT_TRUE(second.file) << rep.lines;
  ASSERT_EQ(::chdir(elsewhere.path().c_str()), 0);
  rep.lines.clear();
  planes.raw[0] = raw_plane(40);
  EXPECT_EQ(apply_level_edit(*second.file, level_edit{{slot_change{0, planes}}}, backups, rep).status,
            edit_status::failed);
  EXPECT_EQ(rep.lines, "Couldn't rename E1.MVL to E1.bak\n");
  EXPECT_EQ(list_dir(elsewhere.path()), (std::vector<std::string>{"E1.MVL"}));
}

// The locked file reads its planes and trailing data through the stream its
// lock is held on: what another program puts under the name meanwhile is
// not what an edit of it starts from.
TEST(LevelEdits, TheLockedFileReadsWhatItLocked) {
  scratch_dir dir;
  const std::string file = dir.file("E1.MVL");
  write_file(file, build_file(one_raw_level(1)));
  recording_reporter rep;
  locked_opening in = open_locked_level_file(file, {}, rep);
  ASSERT_TRUE(in.file) << rep.lines;
  // Another file takes the name while the lock is held.
  const std::string other = dir.file("other.MVL");
  write_file(other, build_file(one_raw_level(7)));
  ASSERT_EQ(::rename(other.c_str(), file.c_str()), 0);

  level_file& reading = in.file->reading();
  EXPECT_EQ(&reading, &in.file->reading());  // one reader, as long as the lock
  EXPECT_EQ(std::memcmp(&reading.header(), &in.file->header(), sizeof(mvl_header)), 0);
  const level_planes planes = read_level_planes(reading, 0);
  ASSERT_TRUE(planes.all_ok());
  for (int p = 0; p < num_planes; ++p)
    EXPECT_EQ(plane_bytes(planes.planes[p].words), raw_plane(1 + static_cast<std::uint32_t>(p))) << p;
  std::string tail;
  ASSERT_TRUE(reading.read_trailing(tail));
  EXPECT_EQ(tail, "tail");
  // A part of it, within it only.
  char part[3] = {};
  EXPECT_TRUE(reading.read_trailing(1, 2, part));
  EXPECT_STREQ(part, "ai");
  int err = -1;
  EXPECT_TRUE(reading.read_trailing(4, 0, part, &err));
  EXPECT_FALSE(reading.read_trailing(3, 2, part, &err));
  EXPECT_EQ(err, 0);
  EXPECT_FALSE(reading.read_trailing(5, 0, part));
  // And the reader moves with the locked file.
  locked_level_file moved = std::move(*in.file);
  EXPECT_EQ(&moved.reading(), &reading);
}

// Keeps the events themselves.
class event_list final : public reporter {
 public:
  void report(const event& e) override { events.push_back(e); }
  bool has(event_kind kind) const {
    for (const event& e : events)
      if (e.kind == kind) return true;
    return false;
  }
  std::vector<event> events;
};

// A child made by fork() shares the lock and the stream's position with the
// parent: it cannot rewrite the file, and the parent's edit lands after it.
TEST(LevelEdits, AForkedChildCannotRewriteTheFileItsParentLocked) {
  scratch_dir dir;
  const std::string file = dir.file("E1.MVL");
  write_file(file, build_file(one_raw_level(1)));
  const bytes original = read_file(file);
  recording_reporter rep;
  locked_opening in = open_locked_level_file(file, {}, rep);
  ASSERT_TRUE(in.file) << rep.lines;
  ASSERT_TRUE(in.file->opened_in_this_process());
  put_planes planes;
  planes.record = in.file->header().levels[0];
  for (int p = 0; p < num_planes; ++p) {
    planes.raw[p] = raw_plane(30 + static_cast<std::uint32_t>(p));
    planes.storage[p] = plane_storage::raw;
  }
  const level_edit e{{slot_change{0, planes}}};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    event_list said;
    backup_registry backups;
    const bool refused = !in.file->opened_in_this_process() && !in.file->reading().opened_in_this_process() &&
                         apply_level_edit(*in.file, e, backups, said).status == edit_status::failed &&
                         said.events.size() == 1 && said.events[0].kind == event_kind::opened_elsewhere &&
                         said.events[0].path == file;
    ::_exit(refused ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(file), original);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"E1.MVL"});
  backup_registry backups;
  ASSERT_EQ(apply_level_edit(*in.file, e, backups, rep).status, edit_status::written) << rep.lines;
  EXPECT_EQ(plane_of(file, 1), raw_plane(31));
  EXPECT_EQ(read_file(dir.file("E1.bak")), original);
}

// Another writer's save leaves the opened file under the backup name and a
// new one under the name: the change is the reason the edit is refused,
// not what the backup name holds; its errno says the file opened is stale.
TEST(LevelEdits, AFileChangedSinceItWasOpenedIsTheReasonBeforeItsBackupName) {
  scratch_dir dir;
  const std::string file = dir.file("E1.MVL");
  write_file(file, build_file(one_raw_level(1)));
  event_list said;
  locked_opening in = open_locked_level_file(file, {}, said);
  ASSERT_TRUE(in.file);
  ASSERT_EQ(::link(file.c_str(), dir.file("E1.bak").c_str()), 0);
  const std::string other = dir.file("other.MVL");
  write_file(other, build_file(one_raw_level(7)));
  const bytes now = read_file(other);
  ASSERT_EQ(::rename(other.c_str(), file.c_str()), 0);
  backup_registry backups;
  EXPECT_EQ(apply_level_edit(*in.file, level_edit{{slot_change{0, clear_slot{}}}}, backups, said).status,
            edit_status::failed);
  ASSERT_EQ(said.events.size(), 1u);
  EXPECT_EQ(said.events[0].kind, event_kind::changed_while_converting);
  EXPECT_EQ(said.events[0].err, ESTALE);
  EXPECT_FALSE(said.has(event_kind::rename_failed));
  EXPECT_EQ(read_file(file), now);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"E1.MVL", "E1.bak"}));
}

// Every control by each of its names; a prefix only when asked for and
// when the names it starts all mean one control.
TEST(BackupControls, ByNameAndByPrefix) {
  for (const backup_control_name& n : backup_control_names) {
    EXPECT_EQ(backup_control_named(n.name), n.control) << n.name;
    EXPECT_EQ(backup_control_named(n.name, true), n.control) << n.name;
  }
  const struct {
    const char* text;
    std::optional<backup_control> exact, prefix;
  } cases[] = {
      {"nu", std::nullopt, backup_control::numbered},
      {"ne", std::nullopt, backup_control::simple},
      {"n", std::nullopt, std::nullopt},  // none, numbered, nil, never
      {"o", std::nullopt, backup_control::none},
      {"", std::nullopt, std::nullopt},
      {"simpler", std::nullopt, std::nullopt},
      {"Simple", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backup_control_named(c.text), c.exact) << c.text;
    EXPECT_EQ(backup_control_named(c.text, true), c.prefix) << c.text;
  }
}

}  // namespace
