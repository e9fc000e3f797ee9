// What an import keeps of the old file: the backup control of --backup and
// VERSION_CONTROL, an import that changes nothing and so touches nothing,
// and the level's check value after new planes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "import_fixture.hpp"
#include "run_tool.hpp"

using namespace mavpack;

namespace {

using json = nlohmann::json;
using levelgen::plane_kind;

// What a file in the scratch directory holds: the name of slot 2 for a level
// file, the text of anything else, "-" when it is missing.
std::string held(const std::string& path) {
  if (!file_exists(path)) return "-";
  const bytes b = read_file(path);
  // A file shorter than a level file's header can't be one, so it is taken as text. Planted texts
  // must stay below header_size, or they would be read as levels.
  if (b.size() < header_size) return std::string(b.begin(), b.end());
  const auto name = b.begin() + static_cast<std::ptrdiff_t>(record_at(2) + mvl_field::Name);
  std::string s(name, name + name_size);
  // The name field has a fixed width and is cut at its first NUL. A name that fills the field has
  // none; find() then gives npos and substr() keeps the whole field.
  return s.substr(0, s.find('\0'));
}

// A level file with slot 2 exported beside it as E1-02.tmj.
void exported(const scratch_dir& dir, const fixture& f) {
  // The ASSERT below needs a function that returns void, and it leaves this helper alone: after a
  // failed export the calling test runs on and fails at a later step.
  write_file(dir.file("E1.MVL"), build_file(f));
  const run_result r = run_mvlmap({"export", "E1.MVL", "-l", "2"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
}

// Both members default to empty, so {} in a table stands for a plain import without options or
// extra environment.
struct import_run {
  std::vector<std::string> options = {};
  std::vector<std::string> env = {};
};

run_result import(const scratch_dir& dir, const std::string& map, const import_run& run) {
  std::vector<std::string> args = {"import", "E1.MVL", "-l", "2", map};
  args.insert(args.end(), run.options.begin(), run.options.end());
  // The test's own environment says nothing about backups.
  std::vector<std::string> env = {"VERSION_CONTROL="};
  // The run's entries follow the default one. The cases that set VERSION_CONTROL rely on the later
  // entry being the one that counts.
  env.insert(env.end(), run.env.begin(), run.env.end());
  return run_mvlmap(args, dir.path(), output_to::pipe, env);
}

struct timespec mtime_of(const std::string& path) {
  // Zeroed first, so that a failed stat() gives a time of 0 after its failure is reported, not an
  // indeterminate one.
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

// Puts a word other than the one there into cell (x, y) of a plane.
void edit_cell(json& m, const fixture& raw, int plane, int x, int y) {
  // The offset holds for raw planes alone, two bytes a word in rows of 128: cell (5,7) is at 2 *
  // (7 * 128 + 5) = 1802. Callers therefore pass a fixture through all_raw(). The 1 is an index
  // into levels, not a slot number.
  const std::uint16_t w = get16(raw.levels[1].planes[plane], 2 * static_cast<std::size_t>(y * 128 + x));
  // Flipping the lowest bit makes the word differ from w, and the mask keeps that bit, so the
  // result still differs: 0x0141 becomes 0x40.
  const auto other = static_cast<std::uint16_t>((w ^ 1) & 0xFF);  // the tileset has every word below 256
  set_cell(m, plane, x, y, plane != 0 && other == 0 ? 0 : gid_of_word(m, other));
}

// Each run is an edit of slot 2's name to "Edit 1", "Edit 2", ...; `want`
// names every file beside the map and its tileset picture, with what it holds.
TEST(ImportBackup, EachControlKeepsTheOldFileAsItSays) {
  using files = std::map<std::string, std::string>;
  // The planted files are written after the export, then the runs follow one another on the same
  // level file. The second run thus backs up what the first one made: "Level 2" is the name before
  // the first run, "Edit 1" the name before the second.
  struct backup_case {
    const char* what;
    files planted;
    std::vector<import_run> runs;
    // A complete listing, so a file too many fails as surely as one missing. Gaps in the numbers
    // aren't filled: beside ~1~ and ~3~ the new backup is ~4~, not ~2~.
    files want;
  } cases[] = {
      {"none: no backup", {}, {{{"--backup=none"}}}, {{"E1.MVL", "Edit 1"}}},
      {"off: an old backup stays as it is",
       {{"E1.bak", "older"}},
       {{{"--backup=off"}}},
       {{"E1.MVL", "Edit 1"}, {"E1.bak", "older"}}},
      {"simple by default, twice: the backup is replaced",
       {{"E1.bak", "older"}},
       {{}, {{"--backup=simple"}}},
       {{"E1.MVL", "Edit 2"}, {"E1.bak", "Edit 1"}}},
      {"never is simple", {}, {{{"--backup=never"}}}, {{"E1.MVL", "Edit 1"}, {"E1.bak", "Level 2"}}},
      {"numbered, twice",
       {},
       {{{"--backup=numbered"}}, {{"--backup=t"}}},
       {{"E1.MVL", "Edit 2"}, {"E1.bak.~1~", "Level 2"}, {"E1.bak.~2~", "Edit 1"}}},
      {"numbered: one more than the highest, none replaced",
       {{"E1.bak", "older"},
        {"E1.bak.~1~", "one"},
        {"E1.bak.~3~", "three"},
        {"E1.bak.~03~", "not counted"},
        {"E1.bak.~9~.old", "not counted"},
        {"E2.bak.~7~", "another file's"}},
       {{{"--backup=numbered"}}},
       {{"E1.MVL", "Edit 1"},
        {"E1.bak", "older"},
        {"E1.bak.~1~", "one"},
        {"E1.bak.~3~", "three"},
        {"E1.bak.~03~", "not counted"},
        {"E1.bak.~9~.old", "not counted"},
        {"E2.bak.~7~", "another file's"},
        {"E1.bak.~4~", "Level 2"}}},
      {"existing without numbered backups: simple",
       {{"E1.bak", "older"}, {"E2.bak.~1~", "another file's"}},
       {{{"--backup=existing"}}},
       {{"E1.MVL", "Edit 1"}, {"E1.bak", "Level 2"}, {"E2.bak.~1~", "another file's"}}},
      {"existing with numbered backups: numbered",
       {{"E1.bak", "older"}, {"E1.bak.~2~", "two"}},
       {{{"--backup=nil"}}},
       {{"E1.MVL", "Edit 1"}, {"E1.bak", "older"}, {"E1.bak.~2~", "two"}, {"E1.bak.~3~", "Level 2"}}},
      {"VERSION_CONTROL without --backup",
       {},
       {{{}, {"VERSION_CONTROL=numbered"}}},
       {{"E1.MVL", "Edit 1"}, {"E1.bak.~1~", "Level 2"}}},
      {"--backup wins over VERSION_CONTROL",
       {},
       {{{"--backup=none"}, {"VERSION_CONTROL=numbered"}}},
       {{"E1.MVL", "Edit 1"}}},
      {"--backup wins over a bad VERSION_CONTROL",
       {},
       {{{"--backup=simple"}, {"VERSION_CONTROL=sometimes"}}},
       {{"E1.MVL", "Edit 1"}, {"E1.bak", "Level 2"}}},
      {"a bare --backup takes VERSION_CONTROL",
       {},
       {{{"--backup"}, {"VERSION_CONTROL=t"}}},
       {{"E1.MVL", "Edit 1"}, {"E1.bak.~1~", "Level 2"}}},
      {"a bare --backup without VERSION_CONTROL is existing",
       {{"E1.bak.~1~", "one"}},
       {{{"--backup"}}},
       {{"E1.MVL", "Edit 1"}, {"E1.bak.~1~", "one"}, {"E1.bak.~2~", "Level 2"}}},
      {"an unambiguous prefix", {}, {{{"--backup=nu"}}}, {{"E1.MVL", "Edit 1"}, {"E1.bak.~1~", "Level 2"}}},
  };
  for (const backup_case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    exported(dir, round_trip_fixture(plane_kind::map, 0xABCD, true));
    for (const auto& [name, text] : c.planted) write_file(dir.file(name), bytes_of(text));
    int n = 0;
    // Taken by value, since the name option is added to the run and the table itself is const
    // here.
    for (import_run run : c.runs) {
      // A new name for each run makes it a real change. Importing the same map under the same name
      // would write nothing and make no backup, and the two-run cases would prove nothing.
      run.options.insert(run.options.end(), {"--name", "Edit " + std::to_string(++n)});
      const run_result r = import(dir, "E1-02.tmj", run);
      ASSERT_EQ(r.status, 0) << r.err << r.out;
    }
    // The map and its tileset picture come from the export and are skipped. Whatever else lies in
    // the directory is compared, a forgotten temporary file included.
    files now;
    for (const std::string& name : list_dir(dir.path()))
      if (name != "E1-02.tmj" && name != "E1-02-tiles.png") now[name] = held(dir.file(name));
    EXPECT_EQ(now, c.want);
  }
}

TEST(ImportBackup, AnUnknownControlIsRefusedWithNothingTouched) {
  struct refusal {
    import_run run;
    // The message names the source of the bad word: a bare --backup takes its control from
    // VERSION_CONTROL, so there the variable is blamed and not the option.
    const char* message;
  } cases[] = {
      {{{"--backup=sometimes"}}, "mvlmap: --backup=sometimes: not a backup control"},
      {{{"--backup=n"}}, "mvlmap: --backup=n: not a backup control"},  // none, numbered, nil or never
      {{{}, {"VERSION_CONTROL=sometimes"}}, "mvlmap: VERSION_CONTROL=sometimes: not a backup control"},
      {{{"--backup"}, {"VERSION_CONTROL=sometimes"}}, "mvlmap: VERSION_CONTROL=sometimes: not a backup control"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.message);
    scratch_dir dir;
    exported(dir, round_trip_fixture(plane_kind::map, 0xABCD, true));
    write_file(dir.file("E1.bak"), bytes_of("older"));
    // An old time on the file shows up a rewrite that puts the same bytes back, since writing
    // would set the current time.
    set_old_mtime(dir.file("E1.MVL"));
    const bytes before = read_file(dir.file("E1.MVL"));
    const std::vector<std::string> names = list_dir(dir.path());
    import_run run = c.run;
    // The new name gives the import something to write. Without it an unchanged file would not
    // show that the control was refused.
    run.options.insert(run.options.end(), {"--name", "Edited"});
    const run_result r = import(dir, "E1-02.tmj", run);
    EXPECT_EQ(r.status, 1);
    // Position 0 means that the error output starts with the message; more text may follow it.
    EXPECT_EQ(r.err.find(c.message), 0u) << r.err;
    EXPECT_EQ(read_file(dir.file("E1.MVL")), before);
    EXPECT_EQ(mtime_of(dir.file("E1.MVL")).tv_sec, 978307200);
    EXPECT_EQ(held(dir.file("E1.bak")), "older");
    EXPECT_EQ(list_dir(dir.path()), names);
  }
}

// An import that would give the file it has leaves the file, its backups and
// its time alone: whatever the control, nothing is renamed.
TEST(ImportBackup, AnImportThatChangesNothingTouchesNothing) {
  struct same_case {
    const char* what;
    plane_kind kind;
    bool compressed;
    // The options ask for what the level already has, so they must not count as a change. "Level
    // 2" and "abcd" are the name and tag that the fixture was built with.
    std::vector<std::string> options;
  } cases[] = {
      {"an unedited map", plane_kind::map, true, {}},
      {"an unedited map into raw planes", plane_kind::map, false, {}},
      {"the storage the planes have", plane_kind::map, true, {"--compressed"}},
      {"the storage raw planes have", plane_kind::map, false, {"--raw"}},
      {"compressing planes that would not get shorter", plane_kind::noise, true, {"--compressed"}},
      {"the name and tag the level has", plane_kind::map, true, {"--name", "Level 2", "--tag", "abcd"}},
      {"a numbered backup asked for", plane_kind::map, true, {"--backup=numbered"}},
      {"no backup asked for", plane_kind::map, true, {"--backup=none"}},
  };
  for (const same_case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    const fixture f = round_trip_fixture(c.kind, 0xABCD, c.compressed);
    exported(dir, f);
    write_file(dir.file("E1.bak"), bytes_of("older"));
    set_old_mtime(dir.file("E1.MVL"));
    // Kept for the inode number, which is compared after the import.
    struct stat before_st {};
    ASSERT_EQ(::stat(dir.file("E1.MVL").c_str(), &before_st), 0);
    const bytes before = read_file(dir.file("E1.MVL"));
    const std::vector<std::string> names = list_dir(dir.path());
    const run_result r = import(dir, "E1-02.tmj", {c.options, {}});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "E1.MVL: level 02: unchanged\nE1.MVL: unchanged, nothing written\n");
    EXPECT_EQ(read_file(dir.file("E1.MVL")), before);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("E1.MVL").c_str(), &st), 0);
    // A file put in place by rename() would have another inode even with the same bytes and time,
    // so this catches a replacement that the other checks could miss.
    EXPECT_EQ(st.st_ino, before_st.st_ino);
    EXPECT_EQ(st.st_mtim.tv_sec, 978307200);
    EXPECT_EQ(held(dir.file("E1.bak")), "older");
    EXPECT_EQ(list_dir(dir.path()), names);
  }
}

// Importing an edited map again, as one does after saving it once more
// unchanged, keeps the backup of the original.
TEST(ImportBackup, ImportingAnEditAgainKeepsTheFirstBackup) {
  scratch_dir dir;
  const fixture f = round_trip_fixture(plane_kind::map, 0xABCD, true);
  exported(dir, f);
  json m = load_json(dir.file("E1-02.tmj"));
  // The fixture's planes are compressed, so edit_cell() gets the expanded copy to look the old
  // word up in.
  edit_cell(m, all_raw(f), 0, 9, 9);
  // The loop goes by reference, so the new name lands in m itself. The name travels in the map
  // here, not in a --name option, so that the second import can repeat the first exactly.
  for (json& p : m["properties"])
    if (p["name"] == "mavorn.name") p["value"] = "Edited";
  save_json(dir.file("edited.tmj"), m);

  run_result r = import(dir, "edited.tmj", {});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const bytes edited = read_file(dir.file("E1.MVL"));
  ASSERT_EQ(held(dir.file("E1.MVL")), "Edited");
  // The whole file is compared, not just the name: the backup is the original byte for byte.
  EXPECT_EQ(read_file(dir.file("E1.bak")), build_file(f));

  r = import(dir, "edited.tmj", {});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.out, "E1.MVL: level 02: unchanged\nE1.MVL: unchanged, nothing written\n");
  EXPECT_EQ(read_file(dir.file("E1.MVL")), edited);
  // Had the second import made a backup too, E1.bak would now hold the edited file and the
  // original would be lost.
  EXPECT_EQ(read_file(dir.file("E1.bak")), build_file(f));
}

// The check value of a level as -x gives it: the stored bytes of its last
// plane, each folded in as crc * 7 + byte.
std::uint32_t check_value(const bytes& file, int slot) {
  const std::uint32_t start = get32(file, planestart_at(slot, 2));
  // The length is that of the stored plane, so the same cells give another value when they are
  // stored raw instead of compressed.
  const std::uint32_t length = get32(file, planelength_at(slot, 2));
  std::uint32_t crc = 0;
  // Unsigned arithmetic wraps at 32 bits, which is part of the value. The bytes 1, 2, 3 give 1,
  // then 1 * 7 + 2 = 9, then 9 * 7 + 3 = 66. at() throws if the header points past the end of the
  // file.
  for (std::uint32_t i = 0; i < length; ++i) crc = crc * 7 + file.at(start + i);
  return crc;
}

TEST(ImportCheckValue, FollowsNewPlanesWhenItWasTheirsAndStaysOtherwise) {
  // recomputed and kept each expect a note on the error output; nothing expects silence, as no
  // plane is stored anew.
  enum class said { recomputed, kept, nothing };
  struct crc_case {
    const char* what;
    bool made_with_x;  // the file went through mavpack -c -x
    int plane;         // the plane with an edited cell, or -1
    std::vector<std::string> options;
    said message;
  } cases[] = {
      {"-x file, plane I edited", true, 2, {}, said::recomputed},
      {"-x file, plane W edited", true, 0, {}, said::recomputed},
      {"-x file, stored raw now", true, -1, {"--raw"}, said::recomputed},
      {"-x file, only the name edited", true, -1, {"--name", "Renamed"}, said::nothing},
      {"another value, plane I edited", false, 2, {}, said::kept},
      {"another value, stored raw now", false, -1, {"--raw"}, said::kept},
  };
  for (const crc_case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    // The raw copy serves twice: as the file that mavpack compresses, and as the place where
    // edit_cell() looks up the old word.
    const fixture raw = all_raw(round_trip_fixture(plane_kind::map, 0xABCD, true));
    write_file(dir.file("E1.MVL"), build_file(raw));
    if (c.made_with_x) {
      const run_result x = run_mavpack({"-q", "-c", "-x", "E1.MVL"}, dir.path());
      ASSERT_EQ(x.status, 0) << x.out << x.err;
      // mavpack leaves its own backup of the raw file. It is removed so that an E1.bak found later
      // could come from the import alone, and the assertion shows that it was there.
      ASSERT_TRUE(::unlink(dir.file("E1.bak").c_str()) == 0);
    } else {
      // Replaces the raw file with one whose planes are compressed but whose check value was not
      // worked out from them.
      write_file(dir.file("E1.MVL"), build_file(round_trip_fixture(plane_kind::map, 0xABCD, true)));
    }
    const bytes before = read_file(dir.file("E1.MVL"));
    const std::uint32_t old_crc = get32(before, record_at(2) + mvl_field::CRC);
    // Checks the setup both ways: the stored value must match the old planes after -x and must
    // differ otherwise, or the cases below would test the wrong branch.
    ASSERT_EQ(check_value(before, 2) == old_crc, c.made_with_x);
    ASSERT_EQ(run_mvlmap({"export", "E1.MVL", "-l", "2"}, dir.path()).status, 0);
    json m = load_json(dir.file("E1-02.tmj"));
    if (c.plane >= 0) edit_cell(m, raw, c.plane, 5, 7);
    save_json(dir.file("edited.tmj"), m);

    const run_result r = import(dir, "edited.tmj", {c.options, {}});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const bytes now = read_file(dir.file("E1.MVL"));
    // The import must have written something, or an unchanged check value would say nothing.
    ASSERT_NE(now, before);
    const std::uint32_t crc = get32(now, record_at(2) + mvl_field::CRC);
    switch (c.message) {
      case said::recomputed:
        EXPECT_EQ(crc, check_value(now, 2));
        EXPECT_EQ(r.err,
                  "mvlmap: E1.MVL: level 2: check value recomputed: it was the check value of the old "
                  "planes\n");
        break;
      case said::kept:
        EXPECT_EQ(crc, old_crc);
        // The old value must also be wrong for the new planes; if the two happened to agree, kept
        // and recomputed could not be told apart.
        EXPECT_NE(crc, check_value(now, 2));
        EXPECT_EQ(r.err,
                  "mvlmap: E1.MVL: level 2: check value kept: it was not the check value of the old "
                  "planes\n");
        break;
      case said::nothing:
        EXPECT_EQ(crc, old_crc);
        EXPECT_EQ(r.err, "");
        break;
    }
    // The check value covers plane I alone.
    if (c.made_with_x && c.plane == 2) {
      EXPECT_NE(crc, old_crc);
    }
    if (c.made_with_x && c.plane == 0) {
      // Editing plane W leaves those bytes as they were, so the value is worked out again and
      // announced but comes to the same number.
      EXPECT_EQ(crc, old_crc);
    }
  }
}

}  // namespace
