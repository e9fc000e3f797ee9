// The library's events are facts: each failure comes with its kind and the
// fields that kind promises, and a reporter that does not want a kind gets
// none of it.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "convert.hpp"
#include "fault_hook.hpp"
#include "fixtures.hpp"
#include "level_replace_internal.hpp"
#include "scratch.hpp"
#include "backup_names.hpp"
#include "tmp_names.hpp"

using namespace mavpack;

namespace {

// Stands in for a real reporter and keeps a copy of each event in the order reported. report does
// not look at refused_, so an event made although wants said no still lands in events, where a
// test can find it.
class keeping_reporter final : public reporter {
 public:
  explicit keeping_reporter(std::set<event_kind> refused = {}) : refused_(std::move(refused)) {}
  void report(const event& e) override { events.push_back(e); }
  bool wants(event_kind kind) const override {
    // Noted before the answer is given, so a test can tell a kind that was refused from one never
    // asked about; wants is const, hence the mutable set.
    asked.insert(kind);
    return refused_.count(kind) == 0;
  }
  // The earliest event of the kind, or null when there is none. The pointer leads into events, and
  // a later report may move the vector's storage, so fetch it once the calls under test are done.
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
  // Stores the offset low byte first: 0x00012345 would go in as 45 23 01 00.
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
  // One bad plane gives two events: the check that failed, and this one with the outcome for the
  // whole file.
  const event* refused = rep.first(event_kind::not_level_file);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->path, file);
}

TEST(Events, AFailedCallNamesCallPathAndErrno) {
  scratch_dir dir;
  const std::string file = dir.file("MISSING.MVL");
  keeping_reporter rep;
  EXPECT_FALSE(open_locked_level_file(file, {}, rep).file);
  // The failed call comes first, then what it meant for the file. ASSERT, because the lines below
  // index both events.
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
  // flock ties a lock to the open file description, so this one conflicts with a lock asked for
  // through another open of the file, even within one process. The descriptor must stay open until
  // the opening has returned.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  keeping_reporter rep;
  EXPECT_FALSE(open_locked_level_file(file, {}, rep).file);
  ::close(fd);
  // Unlike a missing file, a held lock gives a single event: no call_failed comes before it and
  // call stays null, though the errno is kept.
  ASSERT_EQ(rep.events.size(), 1u);
  EXPECT_EQ(rep.events[0].kind, event_kind::locked_elsewhere);
  EXPECT_EQ(rep.events[0].path, file);
  EXPECT_EQ(rep.events[0].err, EWOULDBLOCK);
  EXPECT_EQ(rep.events[0].call, nullptr);
}

// A locked opening that gives no file says why as facts, the same as
// open_level_file does, with the reasons of its own: the lock, the size and
// the strict checks.
TEST(Events, ALockedOpeningSaysItsReasonAsFacts) {
  // One row: how to make the file, the fault to inject, and the fields the opening must then
  // carry. With a null hook nothing is injected and hook_err is not used.
  struct reason {
    const char* what;
    void (*make)(const std::string& file);  // null: no file at all
    io_fault_hook hook;
    int hook_err;
    locked_opening_fault fault;
    const char* call;
    int err;
    special_file special;
  };
  const auto level_file = [](const std::string& f) { write_file(f, build_file(one_raw_level(1))); };
  // The first row is the good opening. The two flock rows differ in errno alone: EWOULDBLOCK means
  // another holder and names no call, while ENOLCK is a failed call and names it. The directory
  // and the cut header share a fault, but the directory has a failed read to name; a read that
  // merely comes up short has no errno.
  const reason cases[] = {
      {"a level file", level_file, nullptr, 0, locked_opening_fault::none, nullptr, 0, special_file::none},
      {"no file", nullptr, nullptr, 0, locked_opening_fault::cannot_open, "open", ENOENT, special_file::none},
      {"a FIFO", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, nullptr, 0,
       locked_opening_fault::special, nullptr, 0, special_file::fifo},
      {"a lock held elsewhere", level_file, [](io_op op) { return op == io_op::flock; }, EWOULDBLOCK,
       locked_opening_fault::locked_elsewhere, nullptr, EWOULDBLOCK, special_file::none},
      {"a lock that fails", level_file, [](io_op op) { return op == io_op::flock; }, ENOLCK,
       locked_opening_fault::cannot_open, "flock", ENOLCK, special_file::none},
      {"a file past 32-bit offsets",
       [](const std::string& f) {
         write_file(f, build_file(one_raw_level(1)));
         // 4294967296 bytes, one more than the largest 32-bit number.
         ASSERT_EQ(truncate(f.c_str(), 0x100000000LL), 0);  // sparse
       },
       nullptr, 0, locked_opening_fault::too_large, nullptr, 0, special_file::none},
      {"a directory", [](const std::string& f) { ASSERT_EQ(mkdir(f.c_str(), 0700), 0); }, nullptr, 0,
       locked_opening_fault::no_header, "read", EISDIR, special_file::none},
      {"a cut header", [](const std::string& f) { write_file(f, bytes(100, 'M')); }, nullptr, 0,
       locked_opening_fault::no_header, nullptr, 0, special_file::none},
      {"a signature that is not MV",
       [](const std::string& f) {
         bytes data = build_file(one_raw_level(1));
         data[0] = 'X';
         write_file(f, data);
       },
       nullptr, 0, locked_opening_fault::fails_checks, nullptr, 0, special_file::none},
  };
  for (const reason& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    const std::string file = dir.file("E1.MVL");
    if (c.make != nullptr) c.make(file);
    keeping_reporter rep;
    locked_opening opened;
    {
      // The hook goes in after the file is made and comes out before the checks, so the opening
      // alone meets the fault.
      std::optional<scoped_fault_hook> hook;
      if (c.hook != nullptr) hook.emplace(c.hook, c.hook_err);
      opened = open_locked_level_file(file, {}, rep);
    }
    EXPECT_EQ(opened.file.has_value(), c.fault == locked_opening_fault::none);
    EXPECT_EQ(opened.fault, c.fault);
    EXPECT_STREQ(opened.call == nullptr ? "(none)" : opened.call, c.call == nullptr ? "(none)" : c.call);
    EXPECT_EQ(opened.err, c.err);
    EXPECT_EQ(opened.special, c.special);
  }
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
  // Neither a failed rename nor a failed temporary file is reported: the refusal is a decision,
  // not the by-product of a later step.
  EXPECT_EQ(rep.first(event_kind::rename_failed), nullptr);
  EXPECT_EQ(rep.first(event_kind::cannot_create_tmp), nullptr);
  // The full listing also catches a temporary file left behind.
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"E1.MVL", "E1.bak"}));
}

// The per-plane detail of a conversion: made with its facts for a reporter
// that wants it, and not made at all for one that does not.
TEST(Events, AConversionMakesOnlyTheKindsWanted) {
  const std::set<event_kind> details = {event_kind::reading_plane,  event_kind::plane_needs_compressing,
                                        event_kind::compressed_to,  event_kind::verify_succeeded,
                                        event_kind::starting_level, event_kind::extra_bytes};
  for (const bool want_details : {true, false}) {
    SCOPED_TRACE(want_details ? "details wanted" : "details refused");
    scratch_dir dir;
    const std::string file = dir.file("E1.MVL");
    write_file(file, build_file(one_raw_level(1)));
    // An empty set refuses nothing, so the first pass is offered every kind and the second all but
    // the details.
    keeping_reporter rep(want_details ? std::set<event_kind>{} : details);
    locked_opening in = open_locked_level_file(file, {}, rep);
    ASSERT_TRUE(in.file);
    backup_registry backups;
    convert_settings s;
    s.mode = convert_mode::compress;
    ASSERT_TRUE(convert_file(*in.file, s, backups, rep));
    // Checked on both passes: the conversion has to ask about each detail kind whatever the answer
    // is.
    for (event_kind k : details) EXPECT_EQ(rep.asked.count(k), 1u) << static_cast<int>(k) << " not asked";
    if (!want_details) {
      for (const event& e : rep.events) EXPECT_EQ(details.count(e.kind), 0u) << static_cast<int>(e.kind);
      continue;
    }
    // first finds the earliest read, plane 0 of slot 0, whose data begins right behind the header.
    const event* read = rep.first(event_kind::reading_plane);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->slot, 0);
    EXPECT_EQ(read->plane, 0);
    EXPECT_EQ(read->size, raw_plane_size);
    EXPECT_EQ(read->offset, header_size);
    const event* packed = rep.first(event_kind::compressed_to);
    ASSERT_NE(packed, nullptr);
    EXPECT_GT(packed->size, 0u);
    // Strictly smaller than the raw plane, so a plane merely copied would fail here.
    EXPECT_LT(packed->size, raw_plane_size);
    const event* extra = rep.first(event_kind::extra_bytes);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->size, 4u);  // "tail"
  }
}

}  // namespace
