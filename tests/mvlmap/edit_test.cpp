// mvlmap copy, move, swap, clear, rename and new as programs: each edit
// checked against mavpack's listing of the files and the `.bak` it leaves,
// every refusal leaving both files as they were with nothing beside them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "import_fixture.hpp"
#include "level_file_internal.hpp"
#include "levels/level_edits.hpp"
#include "run_tool.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

using levelgen::plane_kind;

// A level as mavpack lists it: its record line and its stored lengths (the
// starts depend on where the level stands in the file).
struct listed_level {
  std::string record;
  std::string lengths;
  // Equality over both strings lets whole listings be compared in one check. The slot number is
  // the map's key and not part of the value, so a level copied from slot 2 to slot 7 compares
  // equal to its source.
  bool operator==(const listed_level&) const = default;
};
using listing = std::map<int, listed_level>;

// Runs mavpack on the file inside `dir` and turns its text into a map from slot to level. An empty
// slot has no entry, so tests expect a cleared level by erasing its key. A failed run is reported
// with EXPECT, since ASSERT cannot be used in a function that returns a value; parsing then goes
// on with whatever was printed.
listing listed(const std::string& file, const std::string& dir) {
  const run_result r = run_mavpack({file}, dir);
  EXPECT_EQ(r.status, 0) << r.out;
  listing out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Level: ", 0) != 0) continue;
    // The prefix "Level: " is seven characters long, so the number starts at index 7. stoi skips
    // leading spaces and stops at the first character that is not a digit, so shorter numbers in
    // the three-character field parse too.
    const int slot = std::stoi(line.substr(7, 3));
    std::string record, planes;
    // The two lines after a "Level: " line belong to it, the record first and then the planes.
    // They are consumed here, so the outer loop goes on after them.
    std::getline(in, record);
    std::getline(in, planes);
    std::istringstream words(planes);
    // The planes line is read as triples of letter, start and length, and the start is dropped: "A
    // 100 40 B 140 25" becomes "A 40 B 25 ". Keeping the starts would make a moved level look
    // different from its source.
    std::string letter, start, length, lengths;
    while (words >> letter >> start >> length) lengths += letter + " " + length + " ";
    out[slot] = {record, lengths};
  }
  return out;
}

// The stored bytes of every plane of a used level.
std::vector<bytes> stored_planes(const std::string& path, int slot) {
  null_reporter quiet;
  level_file_opening opened = open_level_file(path, quiet);
  EXPECT_TRUE(opened.file) << path << ": " << static_cast<int>(opened.fault);
  std::vector<bytes> out;
  if (!opened.file) return out;
  for (int p = 0; p < num_planes; ++p) {
    bytes b(raw_plane_size);
    std::uint32_t length = 0;
    EXPECT_TRUE(opened.file->read_stored(slot, p, b.data(), &length)) << path << " level " << slot;
    b.resize(length);
    out.push_back(b);
  }
  return out;
}

class Edit : public ::testing::Test {
 protected:
  void SetUp() override {
    // E1: slots 0 (raw), 2 and 4 (compressed, 4 with a tag of its own);
    // F: the same slots with other planes, so a copied level is told apart.
    e1_ = build_file(round_trip_fixture(plane_kind::map, 0xABCD, true));
    f_ = build_file(round_trip_fixture(plane_kind::noise, 0x5678, true));
    write_file(dir_.file("E1.MVL"), e1_);
    write_file(dir_.file("F.MVL"), f_);
    e1_listed_ = listed("E1.MVL", dir_.path());
    f_listed_ = listed("F.MVL", dir_.path());
    // Later tests index the listing with [2] and [4], which would silently insert an empty level
    // if the key were missing. Stopping here on a wrong count keeps such a test from comparing
    // blanks.
    ASSERT_EQ(e1_listed_.size(), 3u);
  }

  // Runs in the scratch directory, so tests pass bare file names and the expected messages carry
  // no directory.
  run_result mvlmap(const std::vector<std::string>& args) { return run_mvlmap(args, dir_.path()); }

  scratch_dir dir_;
  // The files' bytes and listings as they were before any edit. Tests copy a listing and alter the
  // copy to build what they expect, and compare backups and untouched files with the bytes.
  bytes e1_, f_;
  listing e1_listed_, f_listed_;
};

TEST_F(Edit, CopyIntoAnotherFileKeepsRecordAndStoredPlanes) {
  const run_result r = mvlmap({"copy", "E1.MVL", "-l", "2", "F.MVL", "--to", "7"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir_.file("E1.MVL")), e1_);
  EXPECT_EQ(read_file(dir_.file("F.bak")), f_);
  // The expected listing is the old one with a single slot added, so comparing it whole also
  // catches a change to another level.
  listing want = f_listed_;
  want[7] = e1_listed_[2];
  EXPECT_EQ(listed("F.MVL", dir_.path()), want);
  EXPECT_EQ(stored_planes(dir_.file("F.MVL"), 7), stored_planes(dir_.file("E1.MVL"), 2));
  // The levels that were there keep their stored bytes too.
  EXPECT_EQ(stored_planes(dir_.file("F.MVL"), 4), stored_planes(dir_.file("F.bak"), 4));
  // The exact directory contents show that no temporary file stays and that the source, which is
  // only read, gets no backup.
  EXPECT_EQ(list_dir(dir_.path()), (std::vector<std::string>{"E1.MVL", "F.MVL", "F.bak"}));
}

TEST_F(Edit, CopyOverAUsedSlotWithForce) {
  // Slot 0 of F.MVL holds a level, so the copy needs --force. A compressed level takes the place
  // of a raw one here, which changes the stored lengths as well as the record.
  const run_result r = mvlmap({"copy", "E1.MVL", "-l", "4", "F.MVL", "--to", "0", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  listing want = f_listed_;
  want[0] = e1_listed_[4];
  EXPECT_EQ(listed("F.MVL", dir_.path()), want);
  EXPECT_EQ(stored_planes(dir_.file("F.MVL"), 0), stored_planes(dir_.file("E1.MVL"), 4));
}

TEST_F(Edit, MoveBetweenFilesCopiesThenClears) {
  const run_result r = mvlmap({"move", "E1.MVL", "-l", "4", "F.MVL", "--to", "9"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  listing e1_want = e1_listed_, f_want = f_listed_;
  f_want[9] = e1_listed_[4];
  e1_want.erase(4);
  EXPECT_EQ(listed("F.MVL", dir_.path()), f_want);
  EXPECT_EQ(listed("E1.MVL", dir_.path()), e1_want);
  EXPECT_EQ(read_file(dir_.file("E1.bak")), e1_);
  EXPECT_EQ(read_file(dir_.file("F.bak")), f_);
  // Slot 4 of E1.MVL is empty by now, so the planes that were moved are compared with those in its
  // backup.
  EXPECT_EQ(stored_planes(dir_.file("F.MVL"), 9), stored_planes(dir_.file("E1.bak"), 4));
}

// Within one file a move is one replacement: one numbered backup, not two.
TEST_F(Edit, MoveWithinAFileIsOneReplacement) {
  // The target is spelled "./E1.MVL" so that the two names differ as text though they are one
  // file. Numbered backups make a second replacement visible: it would leave another backup beside
  // E1.bak.~1~, and the directory check below would fail.
  const run_result r = mvlmap({"move", "E1.MVL", "-l", "2", "./E1.MVL", "--to", "3", "--backup=numbered"});
  ASSERT_EQ(r.status, 0) << r.err;
  listing want = e1_listed_;
  want[3] = want[2];
  want.erase(2);
  EXPECT_EQ(listed("E1.MVL", dir_.path()), want);
  EXPECT_EQ(read_file(dir_.file("E1.bak.~1~")), e1_);
  EXPECT_EQ(list_dir(dir_.path()), (std::vector<std::string>{"E1.MVL", "E1.bak.~1~", "F.MVL"}));
  EXPECT_EQ(stored_planes(dir_.file("E1.MVL"), 3), stored_planes(dir_.file("E1.bak.~1~"), 2));
}

// Two names of one file are one file: an edit between them is done once,
// within it. Through a symbolic link the file it leads to is replaced and
// keeps its backup beside it, and the link stays a link; a hard link is a
// name of its own, which the new file takes (its old content stays under
// the other names, which are also the backup's).
TEST_F(Edit, TwoNamesOfOneFileAreOneFile) {
  ASSERT_EQ(::mkdir(dir_.file("sub").c_str(), 0700), 0);
  enum class kind { symbolic, hard };
  struct link_case {
    kind link;
    const char* name;  // the link's name, leading to E1.MVL
    std::vector<std::string> args;
    int status;
    std::map<int, int> want;  // slot in the edited file -> slot of E1's level it holds
    std::vector<std::string> files, in_sub;
  } cases[] = {
      {kind::symbolic,
       "cur.MVL",
       {"move", "E1.MVL", "-l", "2", "cur.MVL", "--to", "52"},
       0,
       {{0, 0}, {4, 4}, {52, 2}},
       {"E1.MVL", "E1.bak", "F.MVL", "cur.MVL", "sub"},
       {}},
      {kind::symbolic,
       "cur.MVL",
       {"move", "cur.MVL", "-l", "2", "E1.MVL", "--to", "52"},
       0,
       {{0, 0}, {4, 4}, {52, 2}},
       {"E1.MVL", "E1.bak", "F.MVL", "cur.MVL", "sub"},
       {}},
      {kind::symbolic,
       "cur.MVL",
       {"copy", "E1.MVL", "-l", "4", "cur.MVL", "--to", "7"},
       0,
       {{0, 0}, {2, 2}, {4, 4}, {7, 4}},
       {"E1.MVL", "E1.bak", "F.MVL", "cur.MVL", "sub"},
       {}},
      {kind::symbolic,
       "cur.MVL",
       {"move", "E1.MVL", "-l", "2", "cur.MVL"},
       1,
       {{0, 0}, {2, 2}, {4, 4}},
       {"E1.MVL", "F.MVL", "cur.MVL", "sub"},
       {}},
      {kind::symbolic,
       "sub/cur.MVL",
       {"swap", "sub/cur.MVL", "2", "3"},
       0,
       {{0, 0}, {3, 2}, {4, 4}},
       {"E1.MVL", "E1.bak", "F.MVL", "sub"},
       {"cur.MVL"}},
      {kind::symbolic,
       "sub/cur.MVL",
       {"clear", "sub/cur.MVL", "-l", "0"},
       0,
       {{2, 2}, {4, 4}},
       {"E1.MVL", "E1.bak", "F.MVL", "sub"},
       {"cur.MVL"}},
      {kind::hard,
       "cur.MVL",
       {"move", "E1.MVL", "-l", "2", "cur.MVL", "--to", "52"},
       0,
       {{0, 0}, {4, 4}, {52, 2}},
       {"E1.MVL", "F.MVL", "cur.MVL", "cur.bak", "sub"},
       {}},
  };
  for (const link_case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    for (const std::string& name : list_dir(dir_.path())) ::unlink(dir_.file(name).c_str());
    ::unlink(dir_.file("sub/cur.MVL").c_str());
    write_file(dir_.file("E1.MVL"), e1_);
    write_file(dir_.file("F.MVL"), f_);
    const std::string link = dir_.file(c.name);
    if (c.link == kind::symbolic)
      ASSERT_EQ(::symlink(c.in_sub.empty() ? "E1.MVL" : "../E1.MVL", link.c_str()), 0);
    else
      ASSERT_EQ(::link(dir_.file("E1.MVL").c_str(), link.c_str()), 0);

    const run_result r = mvlmap(c.args);
    const bool refused = c.status != 0;
    EXPECT_EQ(r.status, c.status) << r.err;
    // The edited file: the link's target, or the hard link's new content.
    const std::string edited = c.link == kind::symbolic ? "E1.MVL" : c.name;
    listing want;
    for (const auto& [slot, from] : c.want) want[slot] = e1_listed_[from];
    EXPECT_EQ(listed(edited, dir_.path()), want);
    if (c.link == kind::symbolic) {
      std::string to(64, '\0');
      const ssize_t n = ::readlink(link.c_str(), to.data(), to.size());
      ASSERT_GT(n, 0) << c.name << " is no link now";
      to.resize(static_cast<std::size_t>(n));
      EXPECT_EQ(to, c.in_sub.empty() ? "E1.MVL" : "../E1.MVL");
      if (!refused) {
        EXPECT_EQ(read_file(dir_.file("E1.bak")), e1_);
      }
    } else {
      // The old content keeps the other name; the backup is that file.
      EXPECT_EQ(read_file(dir_.file("E1.MVL")), e1_);
      EXPECT_EQ(read_file(dir_.file("cur.bak")), e1_);
    }
    EXPECT_EQ(read_file(dir_.file("F.MVL")), f_);
    EXPECT_EQ(list_dir(dir_.path()), c.files);
    EXPECT_EQ(list_dir(dir_.file("sub")), c.in_sub);
  }

  // mavpack keeps replacing the name it is given: the link becomes the new
  // file, and its backup the link, which still leads to the file untouched.
  for (const std::string& name : list_dir(dir_.path())) ::unlink(dir_.file(name).c_str());
  write_file(dir_.file("E1.MVL"), e1_);
  ASSERT_EQ(::symlink("E1.MVL", dir_.file("cur.MVL").c_str()), 0);
  ASSERT_EQ(run_mavpack({"-q", "-d", "cur.MVL"}, dir_.path()).status, 0);
  struct stat st {};
  ASSERT_EQ(::lstat(dir_.file("cur.MVL").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  ASSERT_EQ(::lstat(dir_.file("cur.bak").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(dir_.file("E1.MVL")), e1_);
  EXPECT_EQ(list_dir(dir_.path()), (std::vector<std::string>{"E1.MVL", "cur.MVL", "cur.bak", "sub"}));
}

// A backup name that is another name of the file itself (a hard link, the
// file's own name) is refused with that reason before anything is written.
TEST_F(Edit, ABackupNameThatIsTheFileItselfIsRefusedUpFront) {
  struct own_case {
    const char* file;
    const char* link;  // a hard link of the file made first, or null
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"own.MVL",
       "own.bak",
       {"clear", "own.MVL", "-l", "0"},
       "mvlmap: own.MVL: not changed: its backup name own.bak is another name of the file itself\n"},
      {"own.MVL",
       "own.bak",
       {"copy", "F.MVL", "-l", "2", "own.MVL", "--to", "9"},
       "mvlmap: own.MVL: not changed: its backup name own.bak is another name of the file itself\n"},
      {"E1.bak",
       nullptr,
       {"swap", "E1.bak", "0", "2"},
       "mvlmap: E1.bak: not changed: its backup name E1.bak is another name of the file itself\n"},
  };
  for (const own_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.file);
    for (const std::string& name : list_dir(dir_.path())) ::unlink(dir_.file(name).c_str());
    write_file(dir_.file(c.file), e1_);
    write_file(dir_.file("F.MVL"), f_);
    if (c.link) {
      ASSERT_EQ(::link(dir_.file(c.file).c_str(), dir_.file(c.link).c_str()), 0);
    }
    const std::vector<std::string> before = list_dir(dir_.path());
    const run_result r = mvlmap(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(list_dir(dir_.path()), before);
    EXPECT_EQ(read_file(dir_.file(c.file)), e1_);
    struct stat st {};
    ASSERT_EQ(::stat(dir_.file(c.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, c.link ? 2u : 1u);
  }
}

// The new file takes the one name edited: the file's other hard links keep
// the old content, and mvlmap says how many; mavpack's log stays as it is.
TEST_F(Edit, AnEditOfAFileWithHardLinksSaysTheOtherNamesKeepTheOldFile) {
  struct links_case {
    std::vector<std::string> links;  // other names of E1.MVL
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, {"clear", "E1.MVL", "-l", "0"}, ""},
      {{"E2.MVL"}, {"clear", "E1.MVL", "-l", "0"}, "mvlmap: E1.MVL: the old file stays under 1 other name\n"},
      {{"E2.MVL", "E3.MVL"},
       {"rename", "E1.MVL", "-l", "4", "The Vaults"},
       "mvlmap: E1.MVL: the old file stays under 2 other names\n"},
      // One file under two names: the move is one replacement of the name
      // it goes to, and the other name keeps the level where it was.
      {{"hl2.MVL"},
       {"move", "E1.MVL", "-l", "0", "hl2.MVL", "--to", "50"},
       "mvlmap: hl2.MVL: the old file stays under 1 other name\n"},
  };
  for (const links_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " with " + std::to_string(c.links.size()) + " other names");
    for (const std::string& name : list_dir(dir_.path())) ::unlink(dir_.file(name).c_str());
    write_file(dir_.file("E1.MVL"), e1_);
    for (const std::string& l : c.links) ASSERT_EQ(::link(dir_.file("E1.MVL").c_str(), dir_.file(l).c_str()), 0);
    const run_result r = mvlmap(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    const std::string edited = c.args[0] == "move" ? "hl2.MVL" : "E1.MVL";
    EXPECT_NE(read_file(dir_.file(edited)), e1_);
    for (const std::string& l : c.links)
      if (l != edited) {
        EXPECT_EQ(read_file(dir_.file(l)), e1_) << l;
      }
  }
  // mavpack says nothing of them: its log is that of a file with one name.
  std::string logs[2];
  for (int linked = 0; linked < 2; ++linked) {
    for (const std::string& name : list_dir(dir_.path())) ::unlink(dir_.file(name).c_str());
    write_file(dir_.file("E1.MVL"), e1_);
    if (linked) {
      ASSERT_EQ(::link(dir_.file("E1.MVL").c_str(), dir_.file("E2.MVL").c_str()), 0);
    }
    const run_result r = run_mavpack({"-v", "-c", "E1.MVL"}, dir_.path());
    EXPECT_EQ(r.status, 0) << r.out;
    logs[linked] = r.out;
  }
  EXPECT_EQ(logs[1], logs[0]);
  EXPECT_EQ(read_file(dir_.file("E2.MVL")), e1_);
}

TEST_F(Edit, SwapExchangesTwoLevelsOrALevelAndAnEmptySlot) {
  run_result r = mvlmap({"swap", "E1.MVL", "0", "4"});
  ASSERT_EQ(r.status, 0) << r.err;
  listing want = e1_listed_;
  std::swap(want[0], want[4]);
  EXPECT_EQ(listed("E1.MVL", dir_.path()), want);
  EXPECT_EQ(read_file(dir_.file("E1.bak")), e1_);
  EXPECT_EQ(stored_planes(dir_.file("E1.MVL"), 0), stored_planes(dir_.file("E1.bak"), 4));
  EXPECT_EQ(stored_planes(dir_.file("E1.MVL"), 4), stored_planes(dir_.file("E1.bak"), 0));

  // The second swap works on the result of the first, so `want` is carried over and not reset.
  // Slot 99 is empty and slot 2 is not, so the level ends up in 99 and slot 2 drops out of the
  // listing.
  r = mvlmap({"swap", "E1.MVL", "99", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  want[99] = want[2];
  want.erase(2);
  EXPECT_EQ(listed("E1.MVL", dir_.path()), want);
}

TEST_F(Edit, ClearEmptiesTheSlotsAndKeepsTheRest) {
  // Two -l options add up, and the range 0-1 takes in slot 1, which is already empty; that does
  // not stop the others from being cleared. Of slots 0, 2 and 4, slot 2 is left.
  const run_result r = mvlmap({"clear", "E1.MVL", "-l", "0-1", "-l", "4"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listed("E1.MVL", dir_.path()), (listing{{2, e1_listed_[2]}}));
  EXPECT_EQ(read_file(dir_.file("E1.bak")), e1_);
  EXPECT_EQ(stored_planes(dir_.file("E1.MVL"), 2), stored_planes(dir_.file("E1.bak"), 2));
  // The trailing data stays at the end.
  const bytes now = read_file(dir_.file("E1.MVL"));
  const std::string tail = "trailing data kept as it was\n";
  // Without this check a file shorter than the tail would make the iterator arithmetic below step
  // before the beginning.
  ASSERT_GE(now.size(), tail.size());
  EXPECT_EQ(std::string(now.end() - static_cast<long>(tail.size()), now.end()), tail);
}

TEST_F(Edit, RenameChangesOnlyTheName) {
  const run_result r = mvlmap({"rename", "E1.MVL", "-l", "4", "The Vaults"});
  ASSERT_EQ(r.status, 0) << r.err;
  listing want = e1_listed_;
  const std::size_t at = want[4].record.find("Level 4");
  ASSERT_NE(at, std::string::npos);
  // The name ends the record line, so everything from where it was found is replaced.
  want[4].record.replace(at, std::string::npos, "The Vaults");
  EXPECT_EQ(listed("E1.MVL", dir_.path()), want);
  // Only the name's bytes in the header differ.
  const bytes now = read_file(dir_.file("E1.MVL"));
  // Equal sizes are needed before the loop indexes both buffers. They also show that the rename
  // neither added nor removed bytes.
  ASSERT_EQ(now.size(), e1_.size());
  for (std::size_t i = 0; i < now.size(); ++i)
    if (i < record_at(4) + mvl_field::Name || i >= record_at(4) + level_record_size) {
      ASSERT_EQ(now[i], e1_[i]) << "byte " << i;
    }
}

TEST_F(Edit, NewMakesAFileWithoutLevelsAsTheSamplesAreSigned) {
  const run_result r = mvlmap({"new", "N.MVL"});
  ASSERT_EQ(r.status, 0) << r.err;
  const bytes made = read_file(dir_.file("N.MVL"));
  // The file is a bare header: the first eight bytes match the sample's and the rest are zero,
  // which mavpack lists as no levels.
  ASSERT_EQ(made.size(), header_size);
  const bytes sample = read_file(SAMPLE_MVL);
  EXPECT_EQ(bytes(made.begin(), made.begin() + 8), bytes(sample.begin(), sample.begin() + 8));
  EXPECT_EQ(bytes(made.begin() + 8, made.end()), bytes(header_size - 8, 0));
  EXPECT_EQ(listed("N.MVL", dir_.path()), listing{});
  // And it takes levels.
  ASSERT_EQ(mvlmap({"copy", "E1.MVL", "-l", "2", "N.MVL"}).status, 0);
  // The copy gave no --to, so the level lands in the slot number it came from.
  EXPECT_EQ(listed("N.MVL", dir_.path()), (listing{{2, e1_listed_[2]}}));
}

// An edit that would give the file it has writes nothing and says so, on
// standard output: each level it names, then the file.
TEST_F(Edit, AnEditThatChangesNothingWritesNothing) {
  struct unchanged_case {
    std::vector<std::string> args;
    std::string file;  // the file the edit leaves
    std::string out;
  } cases[] = {
      {{"clear", "E1.MVL", "-l", "3", "-l", "50-51"},
       "E1.MVL",
       "E1.MVL: level 03: unchanged\nE1.MVL: level 50: unchanged\nE1.MVL: level 51: unchanged\n"
       "E1.MVL: unchanged, nothing written\n"},
      {{"rename", "E1.MVL", "-l", "2", "Level 2"},
       "E1.MVL",
       "E1.MVL: level 02: unchanged\nE1.MVL: unchanged, nothing written\n"},
      {{"swap", "E1.MVL", "3", "5"},
       "E1.MVL",
       "E1.MVL: level 03: unchanged\nE1.MVL: level 05: unchanged\nE1.MVL: unchanged, nothing written\n"},
      {{"copy", "E1.MVL", "-l", "2", "Same.MVL", "--force"},
       "Same.MVL",
       "Same.MVL: level 02: unchanged\nSame.MVL: unchanged, nothing written\n"},
  };
  write_file(dir_.file("Same.MVL"), e1_);  // a second file with the same levels
  set_old_mtime(dir_.file("E1.MVL"));
  set_old_mtime(dir_.file("Same.MVL"));
  for (const unchanged_case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const run_result r = mvlmap(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(read_file(dir_.file(c.file)), e1_);
    struct stat st {};
    ASSERT_EQ(::stat(dir_.file(c.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, old_mtime);
    EXPECT_EQ(list_dir(dir_.path()), (std::vector<std::string>{"E1.MVL", "F.MVL", "Same.MVL"}));
  }
}

TEST_F(Edit, EveryRefusalLeavesBothFilesAsTheyWere) {
  struct refusal {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"copy", "E1.MVL", "-l", "2", "F.MVL"},
       "mvlmap: F.MVL: level 2: not changed: the slot holds a level; give --force to replace it\n"},
      {{"move", "E1.MVL", "-l", "4", "F.MVL"},
       "mvlmap: F.MVL: level 4: not changed: the slot holds a level; give --force to replace it\n"},
      {{"copy", "E1.MVL", "-l", "3", "F.MVL", "--to", "7"},
       "mvlmap: E1.MVL: level 3: slot is empty; nothing changed\n"},
      {{"move", "E1.MVL", "-l", "3", "F.MVL", "--to", "7"},
       "mvlmap: E1.MVL: level 3: slot is empty; nothing changed\n"},
      {{"copy", "E1.MVL", "-l", "100", "F.MVL"},
       "mvlmap: -l 100: not a level slot from 0 to 99 or a range such as 0-9\n"},
      {{"copy", "E1.MVL", "-l", "2", "F.MVL", "--to", "1-2"}, "mvlmap: --to: give exactly one level slot\n"},
      {{"move", "E1.MVL", "-l", "2", "E1.MVL"},
       "mvlmap: E1.MVL: level 2: not changed: a level cannot be moved onto its own slot\n"},
      {{"copy", "E1.MVL", "-l", "2", "F.MVL", "--to", "8", "--backup=sometimes"},
       "mvlmap: --backup=sometimes: not a backup control (none, off, numbered, t, existing, nil, simple or "
       "never)\n"},
      {{"copy", "E1.MVL", "-l", "2", "G.MVL", "--to", "8"},
       "mvlmap: G.MVL: open G.MVL: No such file or directory\n"
       "mvlmap: G.MVL: cannot be opened\n"
       "mvlmap: G.MVL: not changed: it cannot be opened for an edit\n"},
      {{"swap", "E1.MVL", "2", "2"}, "mvlmap: E1.MVL: not changed: slot 2 twice; give two slots\n"},
      {{"swap", "E1.MVL", "0", "x"}, "mvlmap: slot x: not a level slot from 0 to 99 or a range such as 0-9\n"},
      {{"clear", "E1.MVL", "-l", "5-3"}, "mvlmap: -l 5-3: not a level slot from 0 to 99 or a range such as 0-9\n"},
      {{"rename", "E1.MVL", "-l", "3", "Nothing here"},
       "mvlmap: E1.MVL: level 3: slot is empty; nothing changed\n"},
      {{"rename", "E1.MVL", "-l", "2", "A name twenty-five bytes!"},
       "mvlmap: name \"A name twenty-five bytes!\" has 25 characters; a level name holds at most 24; nothing "
       "changed\n"},
      {{"new", "E1.MVL"}, "mvlmap: E1.MVL: not made: it exists\n"},
      {{"new", ""}, "mvlmap: new: the file name is empty; give the name of the level file to make\n"},
  };
  for (const refusal& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const run_result r = mvlmap(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir_.file("E1.MVL")), e1_);
    EXPECT_EQ(read_file(dir_.file("F.MVL")), f_);
    EXPECT_EQ(list_dir(dir_.path()), (std::vector<std::string>{"E1.MVL", "F.MVL"}));
  }
}

// The work without the command line: a copy's request and its result.
TEST(EditWork, ACopyRequestGivesItsOutcome) {
  scratch_dir dir;
  const bytes e1 = build_file(round_trip_fixture(plane_kind::map, 0xABCD, true));
  write_file(dir.file("E1.MVL"), e1);
  ASSERT_TRUE(make_level_file({dir.file("N.MVL")}).ok);
  copy_request r;
  r.from = dir.file("E1.MVL");
  r.slot = 4;
  r.to = dir.file("N.MVL");
  r.to_slot = 4;
  r.then = after_copy::clear_source;
  r.options.backup = backup_control::none;
  const command_result out = copy_level_file_slot(r);
  EXPECT_TRUE(out.ok);
  EXPECT_TRUE(out.lines.empty());
  ASSERT_EQ(out.said.size(), 2u);
  EXPECT_EQ(said_words(out.said[0]), r.to + ": level 04: moved from level 04 of " + r.from);
  EXPECT_EQ(said_words(out.said[1]), r.from + ": level 04: moved to level 04 of " + r.to);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"E1.MVL", "N.MVL"}));
  EXPECT_EQ(stored_planes(dir.file("N.MVL"), 4).size(), 3u);
  null_reporter quiet;
  level_file_opening e1_now = open_level_file(dir.file("E1.MVL"), quiet);
  ASSERT_TRUE(e1_now.file);
  EXPECT_EQ(e1_now.file->used_levels(), (std::vector<int>{0, 2}));
}

}  // namespace
