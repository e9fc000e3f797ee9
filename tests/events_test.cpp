// The library's events are facts: each failure comes with its kind and the
// fields that kind promises, and a reporter that does not want a kind gets
// none of it.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "convert.hpp"
#include "fixtures.hpp"
#include "level_replace_internal.hpp"
#include "scratch.hpp"
#include "backup_names.hpp"
#include "tmp_names.hpp"

using namespace mavpack;

namespace {

class keeping_reporter final : public reporter {
 public:
  explicit keeping_reporter(std::set<event_kind> refused = {}) : refused_(std::move(refused)) {}
  void report(const event& e) override { events.push_back(e); }
  bool wants(event_kind kind) const override {
    asked.insert(kind);
    return refused_.count(kind) == 0;
  }
  const event* first(event_kind kind) const {
    for (const event& e : events)
      if (e.kind == kind) return &e;
    return nullptr;
  }
  std::vector<event> events;
  mutable std::set<event_kind> asked;

 private:
  std::set<event_kind> refused_;
};

TEST(Events, AFailingPlaneNamesLevelPlaneAndCheck) {
  scratch_dir dir;
  const std::string file = dir.file("E1.MVL");
  fixture f = one_raw_level(1);
  f.levels[0].slot = 7;
  bytes data = build_file(f);
  // Plane S of level 7 now reaches one byte past the end.
  const std::uint32_t past = static_cast<std::uint32_t>(data.size()) - raw_plane_size + 2;
  for (int i = 0; i < 4; ++i) data[planestart_at(7, 1) + i] = static_cast<std::uint8_t>(past >> (8 * i));
  write_file(file, data);
  keeping_reporter rep;
  locked_opening in = open_locked_level_file(file, {}, rep);
  EXPECT_FALSE(in.file);
  const event* e = rep.first(event_kind::plane_check_failed);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->slot, 7);
  EXPECT_EQ(e->plane, 1);
  EXPECT_EQ(e->check, plane_check::past_eof);
  EXPECT_EQ(e->level, msg_level::error);
  const event* refused = rep.first(event_kind::not_level_file);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->path, file);
}

TEST(Events, AFailedCallNamesCallPathAndErrno) {
  scratch_dir dir;
  const std::string file = dir.file("MISSING.MVL");
  keeping_reporter rep;
  EXPECT_FALSE(open_locked_level_file(file, {}, rep).file);
  ASSERT_EQ(rep.events.size(), 2u);
  EXPECT_EQ(rep.events[0].kind, event_kind::call_failed);
  EXPECT_STREQ(rep.events[0].call, "open");
  EXPECT_EQ(rep.events[0].path, file);
  EXPECT_EQ(rep.events[0].err, ENOENT);
  EXPECT_EQ(rep.events[1].kind, event_kind::cannot_open);
  EXPECT_EQ(rep.events[1].path, file);
}

TEST(Events, ALockHeldElsewhereIsItsOwnKindWithEwouldblock) {
  scratch_dir dir;
  const std::string file = dir.file("E1.MVL");
  write_file(file, build_file(one_raw_level(1)));
  const int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  keeping_reporter rep;
  EXPECT_FALSE(open_locked_level_file(file, {}, rep).file);
  ::close(fd);
  ASSERT_EQ(rep.events.size(), 1u);
  EXPECT_EQ(rep.events[0].kind, event_kind::locked_elsewhere);
  EXPECT_EQ(rep.events[0].path, file);
  EXPECT_EQ(rep.events[0].err, EWOULDBLOCK);
  EXPECT_EQ(rep.events[0].call, nullptr);
}

// A backup name that is another name of the input itself is refused with
// that reason, both names said, before anything is written.
TEST(Events, ARefusedBackupNameSaysBothNames) {
  scratch_dir dir;
  const std::string file = dir.file("E1.MVL");
  write_file(file, build_file(one_raw_level(1)));
  // The backup name already leads to the input: it cannot be replaced.
  ASSERT_EQ(::link(file.c_str(), dir.file("E1.bak").c_str()), 0);
  keeping_reporter rep;
  locked_opening in = open_locked_level_file(file, {}, rep);
  ASSERT_TRUE(in.file);
  backup_registry backups;
  convert_settings s;
  s.mode = convert_mode::compress;
  EXPECT_FALSE(convert_file(*in.file, s, backups, rep));
  const event* e = rep.first(event_kind::backup_is_input);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->path, file);
  EXPECT_EQ(e->to, dir.file("E1.bak"));
  EXPECT_EQ(e->level, msg_level::error);
  EXPECT_EQ(rep.first(event_kind::rename_failed), nullptr);
  EXPECT_EQ(rep.first(event_kind::cannot_create_tmp), nullptr);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"E1.MVL", "E1.bak"}));
}

// The per-plane detail of a conversion: made with its facts for a reporter
// that wants it, and not made at all for one that does not.
TEST(Events, AConversionMakesOnlyTheKindsWanted) {
  const std::set<event_kind> details = {event_kind::reading_plane, event_kind::plane_needs_compressing,
                                        event_kind::compressed_to, event_kind::verify_succeeded,
                                        event_kind::starting_level, event_kind::extra_bytes};
  for (const bool want_details : {true, false}) {
    SCOPED_TRACE(want_details ? "details wanted" : "details refused");
    scratch_dir dir;
    const std::string file = dir.file("E1.MVL");
    write_file(file, build_file(one_raw_level(1)));
    keeping_reporter rep(want_details ? std::set<event_kind>{} : details);
    locked_opening in = open_locked_level_file(file, {}, rep);
    ASSERT_TRUE(in.file);
    backup_registry backups;
    convert_settings s;
    s.mode = convert_mode::compress;
    ASSERT_TRUE(convert_file(*in.file, s, backups, rep));
    for (event_kind k : details) EXPECT_EQ(rep.asked.count(k), 1u) << static_cast<int>(k) << " not asked";
    if (!want_details) {
      for (const event& e : rep.events) EXPECT_EQ(details.count(e.kind), 0u) << static_cast<int>(e.kind);
      continue;
    }
    const event* read = rep.first(event_kind::reading_plane);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->slot, 0);
    EXPECT_EQ(read->plane, 0);
    EXPECT_EQ(read->size, raw_plane_size);
    EXPECT_EQ(read->offset, header_size);
    const event* packed = rep.first(event_kind::compressed_to);
    ASSERT_NE(packed, nullptr);
    EXPECT_GT(packed->size, 0u);
    EXPECT_LT(packed->size, raw_plane_size);
    const event* extra = rep.first(event_kind::extra_bytes);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->size, 4u);  // "tail"
  }
}

}  // namespace
