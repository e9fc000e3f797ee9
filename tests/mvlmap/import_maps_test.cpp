// mvlmap import of several maps at once: each into the slot it names, all
// in one replacement of the level file, and any refusal leaving it as it was.
#include <gtest/gtest.h>

#include "import_fixture.hpp"
#include "mvlfiles_internal.hpp"
#include "run_tool.hpp"

using namespace mavpack;

namespace {

using json = nlohmann::json;
using levelgen::plane_kind;

// Gives each test a scratch directory with its own E1.MVL and an unedited export of each used
// slot, E1-00.tmj, E1-02.tmj and E1-04.tmj. original_ holds the bytes before any import, which is
// what a refusal or an empty change has to leave behind.
class ImportMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    f_ = round_trip_fixture(plane_kind::map, 0xABCD, true);
    original_ = build_file(f_);
    write_file(dir_.file("E1.MVL"), original_);
    for (const char* slot : {"0", "2", "4"})
      ASSERT_EQ(run_mvlmap({"export", "E1.MVL", "-l", slot}, dir_.path()).status, 0);
  }

  // Map `from` with word `word` in cell (x, y) of layer W, saved as `to`.
  void edited(const std::string& from, const std::string& to, int x, int y, std::uint16_t word) {
    json m = load_json(dir_.file(from));
    // The word needs a tile in the map's tileset: gid_of_word records a failure and gives 0 when
    // there is none.
    set_cell(m, 0, x, y, gid_of_word(m, word));
    save_json(dir_.file(to), m);
  }

  run_result mvlmap(const std::vector<std::string>& args) { return run_mvlmap(args, dir_.path()); }

  scratch_dir dir_;
  fixture f_;
  bytes original_;
};

TEST_F(ImportMaps, SeveralMapsGoIntoTheirSlotsInOneReplacement) {
  edited("E1-00.tmj", "a.tmj", 3, 4, 7);
  edited("E1-04.tmj", "b.tmj", 127, 0, 9);
  // Numbered backups make replacements countable: a tool that rewrote the file once for each map
  // would leave a second one.
  const run_result r = mvlmap({"import", "E1.MVL", "a.tmj", "b.tmj", "--backup=numbered"});
  ASSERT_EQ(r.status, 0) << r.err;
  // One replacement: one backup, holding the original.
  EXPECT_EQ(read_file(dir_.file("E1.bak.~1~")), original_);
  EXPECT_FALSE(file_exists(dir_.file("E1.bak.~2~")));
  fixture want = all_raw(f_);
  // The index into levels is a position, not a slot: 0 is slot 0 and 2 is slot 4. Words take two
  // bytes, so cell (3, 4) is at byte 2 * 515 = 1030, and cell (127, 0), the end of the first row,
  // at 254.
  put16(want.levels[0].planes[0], 2 * (4 * 128 + 3), 7);
  put16(want.levels[2].planes[0], 2 * 127, 9);
  // Expanding first lets the planes be compared word for word, however the import chose to store
  // them.
  const run_result d = run_mavpack({"-q", "-d", "E1.MVL"}, dir_.path());
  ASSERT_EQ(d.status, 0) << d.out;
  // mavpack -d leaves the raw planes; the records (CRC aside) as before.
  const bytes expanded = read_file(dir_.file("E1.MVL"));
  // The two edited levels have different tags, so a tag carried over from one map to the other
  // would show here.
  for (int slot : {0, 4})
    EXPECT_EQ(get32(expanded, record_at(slot) + mvl_field::RLEWtag), slot == 4 ? 0x1234u : 0xABCDu);
  for (std::size_t i = 0; i < want.levels.size(); ++i) {
    const fixture_level& lv = want.levels[i];
    for (int p = 0; p < 3; ++p) {
      // The start is read from the file itself, since a plane's place may differ after an import.
      const std::uint32_t start = get32(expanded, planestart_at(lv.slot, p));
      EXPECT_EQ(bytes(expanded.begin() + start, expanded.begin() + start + 0x8000), lv.planes[p])
          << "slot " << lv.slot << " plane " << p;
    }
  }
}

TEST_F(ImportMaps, AMapWithoutLNamesItsOwnSlot) {
  edited("E1-02.tmj", "two.tmj", 0, 0, 5);
  const run_result r = mvlmap({"import", "E1.MVL", "two.tmj", "--raw"});
  ASSERT_EQ(r.status, 0) << r.err;
  const bytes now = read_file(dir_.file("E1.MVL"));
  // A raw plane is 128 * 128 words of two bytes, 0x8000 in all. Slot 4 keeping its old length
  // shows that --raw reached only the level the map names.
  EXPECT_EQ(get32(now, planelength_at(2, 0)), 0x8000u);
  EXPECT_EQ(get16(now, get32(now, planestart_at(2, 0))), 5);
  EXPECT_EQ(get32(now, planelength_at(4, 0)), get32(original_, planelength_at(4, 0)));
}

TEST_F(ImportMaps, UneditedMapsChangeNothing) {
  const run_result r = mvlmap({"import", "E1.MVL", "E1-00.tmj", "E1-02.tmj", "E1-04.tmj"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "E1.MVL: level 00: unchanged\nE1.MVL: level 02: unchanged\nE1.MVL: level 04: unchanged\n"
            "E1.MVL: unchanged, nothing written\n");
  EXPECT_EQ(read_file(dir_.file("E1.MVL")), original_);
  EXPECT_FALSE(file_exists(dir_.file("E1.bak")));
}

TEST_F(ImportMaps, ARefusalOfAnyMapLeavesTheFile) {
  edited("E1-00.tmj", "a.tmj", 3, 4, 7);
  json unnamed = load_json(dir_.file("E1-04.tmj"));
  json kept = json::array();
  // Copied into a new array, as erasing from an array while looping over it would upset the loop.
  for (const json& p : unnamed["properties"])
    if (p["name"] != "mavorn.slot") kept.push_back(p);
  unnamed["properties"] = kept;
  save_json(dir_.file("unnamed.tmj"), unnamed);
  // A map for slot 3, which is empty, without the record's properties.
  json bare = load_json(dir_.file("E1-02.tmj"));
  // The slot is renumbered before the other properties are dropped, so the map names level 3 but
  // brings no tag for it.
  for (json& p : bare["properties"])
    if (p["name"] == "mavorn.slot") p["value"] = 3;
  json slot_only = json::array();
  for (const json& p : bare["properties"])
    if (p["name"] == "mavorn.slot") slot_only.push_back(p);
  bare["properties"] = slot_only;
  save_json(dir_.file("bare.tmj"), bare);
  // Every case includes a.tmj, a good edit of level 0, so importing map by map instead of all or
  // nothing would change the file. An empty err means that the message only has to name
  // missing.tmj.
  struct refusal {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"a.tmj", "E1-00.tmj"}, "mvlmap: a.tmj and E1-00.tmj: both are level 0\n"},
      {{"a.tmj", "unnamed.tmj"},
       "mvlmap: unnamed.tmj: no mavorn.slot property to name its level; give -l with this map alone\n"},
      {{"a.tmj", "missing.tmj"}, ""},
      {{"-l", "0", "a.tmj", "E1-04.tmj"},
       "mvlmap: -l: names the level of one map; give one MAP, or leave -l out for maps that name their levels\n"},
      {{"a.tmj", "E1-04.tmj", "--name", "One"}, "mvlmap: --name: names the level of one map; give one MAP\n"},
      {{"a.tmj", "bare.tmj"},
       "mvlmap: E1.MVL: level 3: slot is empty and the map has no mavorn.rlewtag property; give --tag\n"},
  };
  for (const refusal& c : cases) {
    std::vector<std::string> args = {"import", "E1.MVL"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The second argument differs in each case, so it serves as the label.
    SCOPED_TRACE(c.args[1]);
    const run_result r = mvlmap(args);
    EXPECT_EQ(r.status, 1);
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_NE(r.err.find("missing.tmj"), std::string::npos) << r.err;
    }
    EXPECT_EQ(read_file(dir_.file("E1.MVL")), original_);
    EXPECT_FALSE(file_exists(dir_.file("E1.bak")));
  }
}

}  // namespace
