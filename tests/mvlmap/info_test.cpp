// mvlmap info against mavpack's listing of the same files, field by field.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "levelgen.hpp"
#include "mvlfiles_internal.hpp"
#include "run_tool.hpp"
#include "test_support.hpp"

using namespace mavpack;

namespace {

using nlohmann::json;

// One level as mavpack lists it. The slot stays -1 if the heading holds no number, and that cannot
// agree with a real slot.
struct listed_level {
  int slot = -1;
  std::uint32_t crc = 0, tag = 0, specials = 0;
  bool compressed = false;
  std::string name;
  std::uint32_t start[3] = {}, length[3] = {};
};

struct listing {
  std::vector<std::string> problems;  // "Data plane ..." messages, in order
  std::vector<listed_level> levels;
  bool has_extra = false;
  std::string extra;  // what follows "Extra data after levels:\n"
};

// Reads mavpack's information-mode output back into its fields.
listing parse_mavpack(const std::string& out) {
  listing l;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // Finding the prefix at position 0 with rfind is a test for "starts with"; lines with neither
    // prefix are skipped.
    if (line.rfind("Data plane ", 0) == 0) {
      l.problems.push_back(line.substr(0, line.size() - 1));  // without debug's "."
    } else if (line.rfind("Level: ", 0) == 0) {
      // A level takes three lines: the heading, the values and the planes. The two after the
      // heading are read here, so the outer loop goes on behind the whole entry.
      listed_level lv;
      std::sscanf(line.c_str(), "Level: %d", &lv.slot);
      std::string values, planes;
      std::getline(in, values);
      std::getline(in, planes);
      char compr[4] = {};
      int name_at = 0;
      // The numbers are hexadecimal. The width 3 keeps the word and its NUL within the four bytes
      // of compr.
      std::sscanf(values.c_str(), " %" SCNx32 " %" SCNx32 " %" SCNx32 " %3s %n", &lv.crc, &lv.tag, &lv.specials,
                  compr, &name_at);
      lv.compressed = std::string(compr) == "Yes";
      // The name is cut at fixed column 11 + 27 + 6 = 44 and not scanned, so spaces in it and an
      // empty name survive. A values line shorter than 44 characters makes substr throw.
      lv.name = values.substr(11 + 9 * 3 + 6);
      char letters[3];
      std::sscanf(planes.c_str(), " %c %" SCNx32 " %" SCNx32 " %c %" SCNx32 " %" SCNx32 " %c %" SCNx32 " %" SCNx32,
                  &letters[0], &lv.start[0], &lv.length[0], &letters[1], &lv.start[1], &lv.length[1], &letters[2],
                  &lv.start[2], &lv.length[2]);
      l.levels.push_back(lv);
    }
  }
  // The newline in front ties the heading to the start of a line.
  const std::string heading = "\nExtra data after levels:\n";
  const std::size_t at = out.find(heading);
  if (at != std::string::npos) {
    l.has_extra = true;
    // The last footer is taken, so extra text that happens to hold the same words is not cut
    // short.
    const std::size_t end = out.rfind("\nFiles processed");
    l.extra = out.substr(at + heading.size(), end - at - heading.size());
  }
  return l;
}

// Parses the whole output as one document, so it suits a single file only: a second line would
// make the parse throw. The empty error stream is checked too, which means that problems in a
// damaged level are reported in the JSON and not as messages.
json info_of(const std::string& path, const std::string& cwd) {
  const run_result r = run_mvlmap({"info", path}, cwd);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return json::parse(r.out);
}

// Runs both tools on the same content in a fresh directory and takes mavpack's listing as the
// truth. A failed ASSERT leaves only this function, so the caller's next file is still compared.
void expect_agreement(const std::string& name, const bytes& content) {
  SCOPED_TRACE(name);
  scratch_dir dir;
  write_file(dir.file(name), content);
  const run_result m = run_mavpack({name}, dir.path());
  ASSERT_EQ(m.status, 0) << m.out;
  const listing want = parse_mavpack(m.out);
  const json got = info_of(name, dir.path());

  EXPECT_EQ(got["file"], name);
  EXPECT_EQ(got["size"], content.size());
  EXPECT_EQ(got["signature"], std::string(content.begin(), content.begin() + 4));
  EXPECT_EQ(got["version"], 257);
  // The counts must match before the loop, which indexes the JSON levels by the listing's
  // positions.
  ASSERT_EQ(got["levels"].size(), want.levels.size());
  for (std::size_t i = 0; i < want.levels.size(); ++i) {
    const listed_level& w = want.levels[i];
    const json& g = got["levels"][i];
    SCOPED_TRACE(w.slot);
    EXPECT_EQ(g["slot"], w.slot);
    EXPECT_EQ(g["crc"], w.crc);
    EXPECT_EQ(g["rlew_tag"], w.tag);
    EXPECT_EQ(g["specials"], w.specials);
    EXPECT_EQ(g["compressed"], w.compressed);
    EXPECT_EQ(g["name"], w.name);
    // The raw name bytes, as stored in the slot's record.
    const std::size_t rec = record_at(w.slot) + mvl_field::Name;
    std::string hex;
    // The loop stops at the end of the file, since a record of a truncated file can lie partly or
    // wholly past it.
    for (std::size_t k = 0; k < name_size && rec + k < content.size(); ++k) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", content[rec + k]);
      hex += two;
    }
    // The hex text is compared only when the file holds the entire name field.
    if (rec + name_size <= content.size()) {
      EXPECT_EQ(g["name_hex"], hex);
    }
    ASSERT_EQ(g["planes"].size(), 3u);
    for (int p = 0; p < num_planes; ++p) {
      EXPECT_EQ(g["planes"][p]["letter"], std::string(1, "WSI"[p]));
      EXPECT_EQ(g["planes"][p]["start"], w.start[p]);
      EXPECT_EQ(g["planes"][p]["length"], w.length[p]);
      // Any length other than that of a raw plane counts as compressed, even zero or one that is
      // too long.
      EXPECT_EQ(g["planes"][p]["compressed"], w.length[p] != raw_plane_size);
    }
  }
  std::vector<std::string> problems;
  // Each JSON problem gets the listing's prefix back, so that text and order can be compared as a
  // whole. The listing is not split by plane here, so the plane number is only checked for its
  // range.
  for (const json& p : got["problems"]) {
    problems.push_back("Data plane " + p["problem"].get<std::string>());
    EXPECT_GE(p["plane"].get<int>(), 0);
    EXPECT_LE(p["plane"].get<int>(), 2);
  }
  EXPECT_EQ(problems, want.problems);

  // The offset can lie beyond the end when a plane's stated range does; the trailing length must
  // then be 0 and not a wrapped difference.
  const std::uint64_t offset = got["trailing"]["offset"];
  const std::uint64_t length = got["trailing"]["length"];
  if (offset <= content.size()) {
    EXPECT_EQ(length, content.size() - offset);
  } else {
    EXPECT_EQ(length, 0u);
  }
  // Without a used level mavpack lists the header too as extra data; mvlmap's
  // trailing data begins after it.
  if (want.levels.empty()) {
    EXPECT_EQ(offset, header_size);
    EXPECT_EQ(want.extra, "Is not printable text\n");
    return;
  }
  EXPECT_EQ(want.has_extra, length > 0);
  // For data that is not printable the listing shows a fixed sentence, so only its presence can be
  // compared.
  if (want.has_extra && want.extra != "Is not printable text\n") {
    // The listing previews at most 2048 bytes: of the 3000 in LONG.MVR the first 2048 must match,
    // while the 300 in RAW.MVL appear in full.
    const std::size_t shown = std::min<std::uint64_t>(length, 2048);
    EXPECT_EQ(want.extra, std::string(content.begin() + static_cast<std::ptrdiff_t>(offset),
                                      content.begin() + static_cast<std::ptrdiff_t>(offset + shown)));
  }
}

TEST(Info, AgreesWithTheListingOfGeneratedFiles) {
  levelgen::options raw;
  raw.levels = 10;
  raw.extra_text = true;
  raw.extra_bytes = 300;
  expect_agreement("RAW.MVL", levelgen::make_file(raw));

  levelgen::options packed;
  packed.levels = 37;
  packed.seed = 9;
  packed.compressed = true;
  packed.rlewtag = 0x1234;
  packed.extra_bytes = 5000;  // random bytes, longer than the preview
  expect_agreement("PACKED.MVC", levelgen::make_file(packed));

  // The copy keeps extra_text set, without which the comparison of the cut preview would not be
  // reached.
  levelgen::options long_text = raw;
  long_text.levels = 2;
  long_text.extra_bytes = 3000;
  expect_agreement("LONG.MVR", levelgen::make_file(long_text));

  levelgen::options none;
  none.levels = 0;
  expect_agreement("NONE.MVL", levelgen::make_file(none));
  none.extra_bytes = 40;
  expect_agreement("NONE-EXTRA.MVL", levelgen::make_file(none));
}

// Both tools must describe broken files alike, and mavpack still has to end with status 0 on them.
// The forced starts and lengths are values that a regular build of the planes would not give.
TEST(Info, AgreesOnDamagedAndTruncatedFiles) {
  fixture f;
  fixture_level a;
  a.slot = 3;
  a.used = 7;
  // With the top bit set in crc, tag and specials, a signed reading would show: 0xDEADBEEF must
  // come out as 3735928559, not as a negative number.
  a.crc = 0xDEADBEEF;
  a.tag = 0xFFFF0042;
  a.specials = 0x80000001;
  a.name = "A name of all 24 bytes!!";  // no NUL inside the field
  a.planes[0] = raw_plane(1);
  a.planes[1] = bytes_of("\x42\x00\x05\x00\x01\x00");
  a.planes[2] = raw_plane(2);
  a.force[1] = true;  // odd start and odd length
  a.start[1] = 6409;
  a.length[1] = 5;
  fixture_level b;
  b.slot = 57;
  b.name = "Broken";
  b.planes[0] = raw_plane(3);
  b.force[0] = true;  // zero length
  b.start[0] = header_size;
  b.length[0] = 0;
  b.planes[1] = raw_plane(4);
  b.force[1] = true;  // too long and past the end
  b.start[1] = header_size;
  // 0x10002 is 65538, twice the 32768 bytes a plane may have plus 2.
  b.length[1] = 0x10002;
  b.planes[2] = raw_plane(5);
  f.levels = {a, b};
  f.trailing = bytes_of("notes\n");
  const bytes damaged = build_file(f);
  expect_agreement("DAMAGED.MVL", damaged);

  levelgen::options gen;
  gen.levels = 4;
  const bytes whole = levelgen::make_file(gen);
  // Cut inside the planes: the last plane runs past the end.
  expect_agreement("CUTPLANE.MVL", bytes(whole.begin(), whole.end() - 100));
  // Cut inside the level records: the records past the end read as garbage
  // that every slot takes for a used level.
  expect_agreement("CUTHEAD.MVL", bytes(whole.begin(), whole.begin() + record_at(5) + 30));
}

// One plane that fails two checks must give two entries, in the order of the array below, since
// JSON arrays compare by position. The sound planes 0 and 2 must give none.
TEST(Info, NamesProblemsByLevelPlaneAndCheck) {
  scratch_dir dir;
  fixture f;
  fixture_level l;
  l.slot = 3;
  l.planes[0] = raw_plane(1);
  l.planes[1] = raw_plane(2);
  l.planes[2] = raw_plane(3);
  l.force[1] = true;
  l.start[1] = header_size;
  // This is 32766 + 3 * 32768 = 131070 bytes, above the 32768 limit and more than the three raw
  // planes behind the header can hold.
  l.length[1] = 0x7FFE + raw_plane_size * 3;  // 32-bit end beyond the file
  f.levels = {l};
  write_file(dir.file("p.mvl"), build_file(f));
  const json got = info_of("p.mvl", dir.path());
  const json want = json::parse(R"([
    {"level": 3, "plane": 1, "check": "too_long", "problem": "is > 32768 bytes"},
    {"level": 3, "plane": 1, "check": "past_eof", "problem": "extends past EOF"}])");
  EXPECT_EQ(got["problems"], want);
}

// The good file comes last to show that the run goes on after a bad and a missing one, while its
// status still reports the failure.
TEST(Info, SeveralFilesGiveOneLineEachAndAnErrorObjectForNoLevelFile) {
  scratch_dir dir;
  levelgen::options gen;
  gen.levels = 2;
  write_file(dir.file("good.mvl"), levelgen::make_file(gen));
  write_file(dir.file("bad.mvl"), bytes_of("this is no level file"));
  const run_result r = run_mvlmap({"info", "bad.mvl", "missing.mvl", "good.mvl"}, dir.path());
  EXPECT_EQ(r.status, 1);
  std::istringstream lines(r.out);
  std::string line;
  std::vector<json> docs;
  while (std::getline(lines, line)) docs.push_back(json::parse(line));
  ASSERT_EQ(docs.size(), 3u) << r.out;
  // The raw string has the delimiter j because the message contains a parenthesis followed by a
  // quote, which would end a plain one. file_hex spells the bytes of the file's name: 62 61 64 is
  // "bad".
  EXPECT_EQ(
      docs[0],
      json::parse(
          R"j({"file": "bad.mvl", "file_hex": "6261642e6d766c", "error": "not a level file (no header of version 257)"})j"));
  EXPECT_EQ(docs[1]["file"], "missing.mvl");
  EXPECT_EQ(docs[1]["error"], "cannot open: No such file or directory");
  EXPECT_EQ(docs[2]["file"], "good.mvl");
  EXPECT_EQ(docs[2]["levels"].size(), 2u);
  EXPECT_EQ(r.err,
            "mvlmap: bad.mvl: not a level file (no header of version 257)\n"
            "mvlmap: missing.mvl: cannot open: No such file or directory\n");
}

// Lines go out in large writes; a file's message still comes after the
// lines before it and before the lines after it, in one stream.
TEST(Info, LinesAndMessagesKeepTheirOrderInOneStream) {
  scratch_dir dir;
  levelgen::options gen;
  gen.levels = 1;
  write_file(dir.file("a.mvl"), levelgen::make_file(gen));
  child_command c;
  c.argv = {MVLMAP_BIN, "info", "a.mvl", "a.mvl", "missing.mvl", "a.mvl"};
  c.cwd = dir.path();
  // Only a shared stream makes the order of lines and messages visible; two captured streams would
  // lose it.
  c.err = sink::with_stdout;
  const child_result r = run_child(c);
  EXPECT_EQ(r.status, 1);
  std::istringstream lines(r.out);
  std::vector<std::string> kinds;
  // A message is recognised by its prefix and is not JSON, so the prefix has to be tested before
  // the line is parsed.
  for (std::string line; std::getline(lines, line);)
    kinds.push_back(line.rfind("mvlmap: ", 0) == 0        ? "message"
                    : json::parse(line).contains("error") ? "error"
                                                          : "file");
  EXPECT_EQ(kinds, (std::vector<std::string>{"file", "file", "error", "message", "file"})) << r.out;
}

// A full disk under standard output fails the run, also when the lines
// went out before the end.
TEST(Info, AFailedWriteOfTheLinesFailsTheRun) {
  scratch_dir dir;
  levelgen::options gen;
  gen.levels = 100;
  write_file(dir.file("a.mvl"), levelgen::make_file(gen));
  // Opening /dev/full succeeds, but each write to it fails with "no space left", so the error can
  // only surface when the lines are written.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  child_command c;
  c.argv = {MVLMAP_BIN, "info", "a.mvl", "a.mvl"};
  c.cwd = dir.path();
  c.out = sink::descriptor;
  // The test owns this descriptor and closes it once the child has ended.
  c.out_fd = full;
  const child_result r = run_child(c);
  ::close(full);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mvlmap: standard output: write error\n");
}

}  // namespace
