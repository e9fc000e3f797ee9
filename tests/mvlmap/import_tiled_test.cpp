// The edit cycle with the real Tiled (Debian's tiled, headless): mvlmap
// exports a level, Tiled saves it as TMX and as JSON, and mvlmap imports
// what Tiled saved into the level file.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "import_fixture.hpp"
#include "run_tool.hpp"
#include "tiled/layer_data.hpp"
#include "tiled_fixture.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

using json = nlohmann::json;
using levelgen::plane_kind;

using TiledCycle = real_tiled_test;

// Each case is exported once per format, and each export is saved by Tiled in both formats, so
// every level goes through four imports. The imports write over the exported file itself. A byte
// comparison after each one therefore also covers the recompression of the compressed cases.
TEST_F(TiledCycle, WhatTiledSavesImportsToTheSameFile) {
  struct level_case {
    const char* what;
    plane_kind kind;
    std::uint32_t tag;
    bool compressed;
  } cases[] = {
      {"map, compressed", plane_kind::map, 0x500, true},
      {"noise, raw", plane_kind::noise, 0xABCD, false},
      {"empty, compressed", plane_kind::empty, 0xFFFF, true},
  };
  for (const level_case& c : cases)
    for (const std::string ext : {".tmj", ".tmx"}) {
      SCOPED_TRACE(std::string(c.what) + " " + ext);
      const bytes original = build_file(round_trip_fixture(c.kind, c.tag, c.compressed));
      write_file(file("E1.MVL"), original);
      const run_result r = run_mvlmap({"export", "E1.MVL", "-l", "2", "-o", "E1-02" + ext}, dir_.path());
      ASSERT_EQ(r.status, 0) << r.err;
      run({"tiled", "--export-map", "tmx", "E1-02" + ext, "saved.tmx"});
      run({"tiled", "--export-map", "json", "E1-02" + ext, "saved.tmj"});
      // The level file is not rewritten between the two imports. The second starts from what the
      // first left, which the check below has just compared with the original.
      for (const char* saved : {"saved.tmx", "saved.tmj"}) {
        SCOPED_TRACE(saved);
        const run_result i = run_mvlmap({"import", "E1.MVL", "-l", "2", saved}, dir_.path());
        ASSERT_EQ(i.status, 0) << i.err << i.out;
        EXPECT_EQ(read_file(file("E1.MVL")), original);
      }
    }
}

// Cells edited in the files Tiled saved, in the way it stores them (a JSON
// array, CSV text in TMX), change exactly those words of the level.
TEST_F(TiledCycle, AnEditInTheSavedMapShowsUpInExactlyThoseWords) {
  const fixture f = round_trip_fixture(plane_kind::map, 0xABCD, true);
  write_file(file("E1.MVL"), build_file(f));
  ASSERT_EQ(run_mvlmap({"export", "E1.MVL", "-l", "2"}, dir_.path()).status, 0);
  run({"tiled", "--export-map", "json", "E1-02.tmj", "saved.tmj"});
  run({"tiled", "--export-map", "tmx", "E1-02.tmj", "saved.tmx"});
  json m = load_json(file("saved.tmj"));

  // The expected file is fully raw because the imported one is expanded by mavpack before the
  // comparison. Index 1 is the level in slot 2, the one exported.
  fixture want = all_raw(f);
  fixture_level& lv = want.levels[1];
  struct edit {
    int plane, x, y;
    std::uint16_t word;
  };
  // A word the map already holds, at index 200, which is x 72, y 1. None of the edits touches that
  // cell.
  const std::uint16_t other = get16(lv.planes[0], 2 * 200);
  const edit edits[] = {{0, 3, 4, other}, {1, 127, 0, other}, {2, 0, 127, 0}, {1, 64, 64, 0}};
  // Cells lie row by row, two bytes each: x 3, y 4 is word 4 * 128 + 3 = 515, at byte 1030.
  for (const edit& e : edits) put16(lv.planes[e.plane], 2 * static_cast<std::size_t>(e.y * 128 + e.x), e.word);
  // A zero word outside plane 0 is an empty cell, gid 0. All other words are looked up among the
  // saved map's own gids.
  auto gid = [&m](const edit& e) { return e.plane != 0 && e.word == 0 ? 0 : gid_of_word(m, e.word); };

  for (const edit& e : edits) set_cell(m, e.plane, e.x, e.y, gid(e));
  save_json(file("edited.tmj"), m);

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(file("saved.tmx").c_str()));
  const char* names[] = {"W", "S", "I"};
  std::string err;
  for (const edit& e : edits) {
    pugi::xml_node data = doc.child("map").find_child_by_attribute("layer", "name", names[e.plane]).child("data");
    ASSERT_STREQ(data.attribute("encoding").as_string(), "csv");
    std::vector<std::uint32_t> gids;
    ASSERT_TRUE(decode_cells(data.text().get(), "csv", "", &gids, &err)) << err;
    gids[static_cast<std::size_t>(e.y) * 128 + static_cast<std::size_t>(e.x)] = gid(e);
    std::string text;
    ASSERT_TRUE(encode_cells(gids, layer_encoding::csv, &text, &err)) << err;
    // The text goes back into the node, so the next edit of the same layer decodes it again and
    // both edits of plane 1 add up.
    data.text().set(text.c_str());
  }
  ASSERT_TRUE(doc.save_file(file("edited.tmx").c_str()));

  for (const char* edited : {"edited.tmj", "edited.tmx"}) {
    SCOPED_TRACE(edited);
    // Starting again from the unedited file keeps the TMX import from passing on the edits the
    // JSON import made.
    write_file(file("E1.MVL"), build_file(f));
    const run_result r = run_mvlmap({"import", "E1.MVL", "-l", "2", edited}, dir_.path());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // Slot 2 stays compressed; expanded, the file is the raw one with the edits.
    EXPECT_NE(get32(read_file(file("E1.MVL")), planelength_at(2, 0)), 0x8000u);
    ASSERT_EQ(run_mavpack({"-q", "-d", "E1.MVL"}, dir_.path()).status, 0);
    EXPECT_EQ(read_file(file("E1.MVL")), build_file(want));
  }
}

}  // namespace
