// mvlmap replace as a program: the words of one plane replaced in the
// chosen levels, each file in one replacement that keeps how the planes are
// stored and every other byte; and the runs that must write nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "import_fixture.hpp"
#include "level_write.hpp"
#include "mavpack/level_file.hpp"
#include "run_tool.hpp"

using namespace mavpack;

namespace {

using words = std::vector<std::uint16_t>;

// Every used level's planes as words, and as stored.
struct file_state {
  std::map<int, std::array<words, num_planes>> planes;
  std::map<int, std::array<bytes, num_planes>> stored;
  std::map<int, std::uint32_t> crc;
  std::string trailing;
};

// Takes the state of a file that check_replaced compares from before and after a run. It returns a
// value, so the ASSERT macros cannot be used in it.
file_state state_of(const std::string& path) {
  null_reporter quiet;
  level_file_opening opened = open_level_file(path, quiet);
  file_state s;
  EXPECT_TRUE(opened.file) << path;
  // A file that did not open gives an empty state, since everything below goes through
  // opened.file.
  if (!opened.file) return s;
  for (int slot : opened.file->used_levels()) {
    s.crc[slot] = opened.file->level(slot).CRC;
    level_planes lp = read_level_planes(*opened.file, slot);
    for (int p = 0; p < num_planes; ++p) {
      EXPECT_TRUE(lp.planes[p].ok) << path << " level " << slot;
      s.planes[slot][p] = lp.planes[p].words;
      // The buffer has room for a raw plane and is then cut to the length the read reports, so
      // lengths are compared along with bytes.
      bytes b(raw_plane_size);
      std::uint32_t length = 0;
      EXPECT_TRUE(opened.file->read_stored(slot, p, b.data(), &length));
      b.resize(length);
      s.stored[slot][p] = b;
    }
  }
  EXPECT_TRUE(opened.file->read_trailing(s.trailing));
  return s;
}

std::string hex(std::uint16_t w) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%x", w);
  return buf;
}

timespec mtime_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

class Replace : public ::testing::Test {
 protected:
  // Each test starts in a new directory with E1.MVL alone, its bytes in original_ and its contents
  // in before_; expect_untouched relies on no other file being there.
  void SetUp() override {
    // Slot 0 raw, 2 and 4 compressed, trailing data after them; level 2's
    // check value is that of its planes.
    fixture f = round_trip_fixture(levelgen::plane_kind::map, 0xABCD, true);
    for (fixture_level& l : f.levels)
      if (l.slot == 2)
        l.crc = fold_check_value(0, l.planes[2].data(), static_cast<std::uint32_t>(l.planes[2].size()));
    original_ = build_file(f);
    write_file(dir_.file("E1.MVL"), original_);
    before_ = state_of(dir_.file("E1.MVL"));
    ASSERT_EQ(before_.planes.size(), 3u);
    // Two words of each plane that level 2 holds, in W also level 0.
    for (int p = 0; p < num_planes; ++p) {
      // Plane 0 asks for words that level 0 holds too, because the dry run and backup tests
      // replace a_[0] there and expect cells to change. The set is sorted, so a_ and b_ become the
      // two smallest such words, different from each other.
      std::set<std::uint16_t> both;
      for (std::uint16_t w : std::set<std::uint16_t>(before_.planes[2][p].begin(), before_.planes[2][p].end()))
        if (p != 0 || std::count(before_.planes[0][p].begin(), before_.planes[0][p].end(), w) > 0) both.insert(w);
      ASSERT_GE(both.size(), 2u) << "plane " << p;
      a_[p] = *both.begin();
      b_[p] = *std::next(both.begin());
    }
    ASSERT_EQ(before_.stored[2][0].size() < raw_plane_size, true) << "level 2's W is stored compressed";
  }

  run_result mvlmap(const std::vector<std::string>& args) { return run_mvlmap(args, dir_.path()); }

  // What the file must hold after `mapping` on plane p of `slots`, and the
  // lines that say it.
  std::string check_replaced(int p, const std::map<std::uint16_t, std::uint16_t>& mapping,
                             const std::set<int>& slots) {
    // The expectation is worked out from before_ and the mapping, so E1.MVL must hold original_
    // when the run starts. The lines come in rising slot order.
    const file_state after = state_of(dir_.file("E1.MVL"));
    std::string lines;
    EXPECT_EQ(after.trailing, before_.trailing);
    for (const auto& [slot, planes] : before_.planes) {
      words want = planes[p];
      // Each cell is looked up once, by the word it held before. With a=b and b=a, a cell of a
      // becomes b and is not looked up again, so a swap does not undo itself. A word mapped to
      // itself is not counted.
      std::size_t cells = 0;
      if (slots.count(slot))
        for (std::uint16_t& w : want)
          if (auto m = mapping.find(w); m != mapping.end() && m->second != w) w = m->second, ++cells;
      if (cells == 0) {
        EXPECT_EQ(after.stored.at(slot), before_.stored.at(slot)) << "level " << slot << " kept byte for byte";
        continue;
      }
      char two[4];
      std::snprintf(two, sizeof two, "%02d", slot);
      lines +=
          std::string("E1.MVL: level ") + two + ": " + plane_letter(p) + " " + std::to_string(cells) + " cells\n";
      for (int q = 0; q < num_planes; ++q) {
        EXPECT_EQ(after.planes.at(slot)[q], q == p ? want : planes[q]) << "level " << slot << " plane " << q;
        // Stored as before: raw stays raw, compressed stays compressed.
        EXPECT_EQ(after.stored.at(slot)[q].size() < raw_plane_size,
                  before_.stored.at(slot)[q].size() < raw_plane_size)
            << "level " << slot << " plane " << q;
      }
      // The check value follows the planes where it was theirs, and stays otherwise.
      const auto check = [](const bytes& b) {
        return fold_check_value(0, b.data(), static_cast<std::uint32_t>(b.size()));
      };
      // Decided on the old file: the check value was the planes' own if it equals the one worked
      // out from the stored bytes of the last plane. The expected value is then worked out the
      // same way from the new stored bytes.
      const bool followed = before_.crc.at(slot) == check(before_.stored.at(slot)[num_planes - 1]);
      EXPECT_EQ(after.crc.at(slot), followed ? check(after.stored.at(slot)[num_planes - 1]) : before_.crc.at(slot))
          << "level " << slot;
      followed_ += followed;
    }
    return lines;
  }

  // Equal bytes alone would not show that nothing was written, because a rewrite with the same
  // contents gives them too; the modification time tells the two apart. The listing shows that no
  // backup or temporary file was left beside E1.MVL.
  void expect_untouched(const timespec& mtime) {
    EXPECT_EQ(read_file(dir_.file("E1.MVL")), original_);
    const timespec now = mtime_of(dir_.file("E1.MVL"));
    EXPECT_EQ(now.tv_sec, mtime.tv_sec);
    EXPECT_EQ(now.tv_nsec, mtime.tv_nsec);
    EXPECT_EQ(list_dir(dir_.path()), std::vector<std::string>{"E1.MVL"});
  }

  scratch_dir dir_;
  bytes original_;
  file_state before_;
  std::uint16_t a_[num_planes]{}, b_[num_planes]{};
  int followed_ = 0;  // changed levels whose check value was their planes'
};

TEST_F(Replace, ReplacesTheChosenLevelsPlaneInOneReplacement) {
  struct replace_case {
    const char* what;
    int plane;
    std::vector<std::string> levels;
    std::set<int> slots;
    bool swap;  // a=b,b=a, else a=0x7777
  };
  const replace_case cases[] = {
      {"one pair, every used level", 0, {}, {0, 2, 4}, false},
      {"a swap, every used level", 0, {}, {0, 2, 4}, true},
      {"a swap, -l 2 alone", 0, {"-l", "2"}, {2}, true},
      {"one pair, -l 0,4", 0, {"-l", "0,4"}, {0, 4}, false},
      {"a swap in plane I, the check value's plane, -l 2", 2, {"-l", "2"}, {2}, true},
  };
  for (const replace_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the original again, since check_replaced compares with before_. The
    // backup of the case before goes too, or the last check could be met by an old E1.bak.
    write_file(dir_.file("E1.MVL"), original_);
    std::remove(dir_.file("E1.bak").c_str());
    std::map<std::uint16_t, std::uint16_t> mapping;
    std::string pairs;
    const std::uint16_t a = a_[c.plane], b = b_[c.plane];
    if (c.swap) {
      mapping = {{a, b}, {b, a}};
      // The words are written in decimal and in hex by turns, so both forms are read: 5 and 10
      // would give 5=0xa,0xa=5.
      pairs = std::to_string(a) + "=" + hex(b) + "," + hex(b) + "=" + std::to_string(a);
    } else {
      mapping = {{a, 0x7777}};
      pairs = hex(a) + "=0x7777";
    }
    // Lower case here, while the other tests write the letter in upper case, so both must be
    // accepted.
    const std::string plane(1, static_cast<char>(std::tolower(plane_letter(c.plane))));
    std::vector<std::string> args{"replace", "E1.MVL", "--plane", plane, pairs};
    args.insert(args.end(), c.levels.begin(), c.levels.end());
    const run_result r = mvlmap(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, check_replaced(c.plane, mapping, c.slots));
    EXPECT_EQ(read_file(dir_.file("E1.bak")), original_);
  }
  // check_replaced takes either branch for the check value; this makes sure that the one for a
  // value that follows the planes was reached at least once.
  EXPECT_GT(followed_, 0) << "no case tried a check value that follows the planes";
}

TEST_F(Replace, NothingToReplaceAndADryRunWriteNothing) {
  std::set<std::uint16_t> held;
  for (const auto& [slot, planes] : before_.planes) held.insert(planes[1].begin(), planes[1].end());
  // Becomes the smallest word that no level has in plane 1. Three planes of 128 × 128 words hold
  // at most 49152 values, fewer than the 65536 there are, so the search ends.
  std::uint16_t absent = 0;
  while (held.count(absent)) ++absent;
  const timespec mtime = mtime_of(dir_.file("E1.MVL"));

  run_result r = mvlmap({"replace", "E1.MVL", "--plane", "S", std::to_string(absent) + "=1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "E1.MVL: unchanged, nothing written\n");
  expect_untouched(mtime);
  // The levels -l names are each said, changed or not.
  r = mvlmap({"replace", "E1.MVL", "-l", "0", "-l", "2", "--plane", "S", std::to_string(absent) + "=1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "E1.MVL: level 00: unchanged\nE1.MVL: level 02: unchanged\nE1.MVL: unchanged, nothing written\n");
  expect_untouched(mtime);

  // A dry run says what the real run says, then that it wrote nothing.
  const std::vector<std::string> args = {"replace", "E1.MVL", "-l",
                                         "0",       "-l",     "2",
                                         "--plane", "W",      hex(a_[0]) + "=0x7777"};
  std::vector<std::string> dry = args;
  dry.push_back("--dry-run");
  r = mvlmap(dry);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto cells = [&](int slot) {
    return std::to_string(std::count(before_.planes[slot][0].begin(), before_.planes[slot][0].end(), a_[0]));
  };
  const std::string said =
      "E1.MVL: level 00: W " + cells(0) + " cells\nE1.MVL: level 02: W " + cells(2) + " cells\n";
  EXPECT_EQ(r.out, said + "E1.MVL: dry run, nothing written\n");
  expect_untouched(mtime);
  r = mvlmap(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, said);
  EXPECT_NE(read_file(dir_.file("E1.MVL")), original_);
}

TEST_F(Replace, BackupAsAskedAndEachFileOnItsOwn) {
  write_file(dir_.file("F.MVL"), original_);
  // The missing file comes first, to show that a failure on one file sets the status to 1 but does
  // not keep the two after it from being replaced.
  const run_result r = mvlmap({"replace", "missing.MVL", "E1.MVL", "F.MVL", "--backup=none", "-l", "0", "--plane",
                               "W", hex(a_[0]) + "=0x7777"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.MVL"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("E1.MVL"), std::string::npos) << r.err;
  const std::string line0 = check_replaced(0, {{a_[0], 0x7777}}, {0});
  EXPECT_EQ(
      r.out, line0 + [&] {
        // With one level chosen there is one line, so the name stands once, at the start; its 6
        // characters E1.MVL give way to F.MVL.
        std::string f = line0;
        f.replace(0, 6, "F.MVL");
        return f;
      }());
  EXPECT_EQ(state_of(dir_.file("F.MVL")).planes, state_of(dir_.file("E1.MVL")).planes);
  EXPECT_EQ(list_dir(dir_.path()), (std::vector<std::string>{"E1.MVL", "F.MVL"}));
}

TEST_F(Replace, ABadCommandLineIsRefusedBeforeAnyFileIsRead) {
  const timespec mtime = mtime_of(dir_.file("E1.MVL"));
  // In order: a pair without an equals sign, a word that is no number, an empty pair after the
  // comma, one word given twice in two notations, a word above the 16-bit limit of 65535, an
  // unknown plane letter, and a slot above 99.
  const std::vector<std::vector<std::string>> lines = {
      {"--plane", "W", "1"},
      {"--plane", "W", "1=x"},
      {"--plane", "W", "1=2,"},
      {"--plane", "W", "1=2,0x1=3"},
      {"--plane", "W", "65536=1"},
      {"--plane", "Q", "1=2"},
      {"-l", "100", "--plane", "W", "1=2"},
  };
  for (const auto& line : lines) {
    std::vector<std::string> args{"replace", "missing.MVL", "E1.MVL"};
    args.insert(args.end(), line.begin(), line.end());
    const run_result r = mvlmap(args);
    EXPECT_EQ(r.status, 1) << line.back();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
    // missing.MVL is named first, so opening files before checking the command line would have
    // left its name in the errors.
    EXPECT_EQ(r.err.find("missing.MVL"), std::string::npos) << r.err;
    expect_untouched(mtime);
  }
  // Two names of one file would swap twice.
  const run_result r = mvlmap({"replace", "E1.MVL", "./E1.MVL", "--plane", "W", "1=2,2=1"});
  EXPECT_EQ(r.status, 1);
  // Done twice, 1=2,2=1 turns a 1 into 2 and back into 1, so the run is refused although both
  // names can be opened.
  EXPECT_NE(r.err.find("one file"), std::string::npos) << r.err;
  expect_untouched(mtime);
}

}  // namespace
