// Exported maps against the real Tiled, run headless: tmxrasterizer draws
// them, tiled re-saves them as TMX and JSON, and what it saved (edited the
// way Tiled stores cells, or not) imports to exactly the expected words.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <set>

#include "pictures/png_image.hpp"
#include "tiled/layer_data.hpp"
#include "tiled/tiled_names.hpp"
#include "tiled/tileset.hpp"
#include "tiled_fixture.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

using json = nlohmann::json;

class RealTiled : public real_tiled_test {
 protected:
  RealTiled() : real_tiled_test({"tiled", "tmxrasterizer"}) {}

  imported_map import(const std::string& name) {
    imported_map back;
    std::string err;
    EXPECT_TRUE(read_tiled_map(file(name), &back, &err)) << err;
    return back;
  }
};

// The word a cell shows when W, S and I are drawn in that order and word 0
// in S and I is an empty cell.
std::uint16_t top_word(const map_level& lv, std::size_t i) {
  for (int p = num_planes - 1; p > 0; --p)
    if (lv.planes[p][i] != 0) return lv.planes[p][i];
  return lv.planes[0][i];
}

struct level_case {
  const char* what;
  levelgen::plane_kind kind;
  std::uint16_t tag;
};
const level_case levels[] = {{"map", levelgen::plane_kind::map, 0x500},
                             {"noise", levelgen::plane_kind::noise, 0xABCD},
                             {"empty", levelgen::plane_kind::empty, 0xFFFF}};

TEST_F(RealTiled, DrawsAndResavesEveryExportUnchanged) {
  const palette colours;
  for (const level_case& c : levels)
    for (const std::string ext : {".tmj", ".tmx"}) {
      SCOPED_TRACE(std::string(c.what) + ext);
      const map_level lv = make_level(c.kind, c.tag);
      std::string err;
      ASSERT_TRUE(write_tiled_map(lv, colours, file("E1-03" + ext), {}, &err)) << err;

      // Pixel (0, 0) of every tile is the word's colour, never its digits.
      run({"tmxrasterizer", "E1-03" + ext, "drawn.png"});
      image drawn;
      ASSERT_TRUE(read_png(file("drawn.png"), &drawn, &err)) << err;
      ASSERT_EQ(drawn.width, map_side * tile_px);
      ASSERT_EQ(drawn.height, map_side * tile_px);
      std::set<std::uint32_t> wanted, seen;
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < plane_words; ++i) {
        const rgb want = colours.colour(top_word(lv, i));
        const rgb got = drawn.at(std::uint32_t(i % map_side) * tile_px, std::uint32_t(i / map_side) * tile_px);
        wanted.insert(want.r << 16 | want.g << 8 | want.b);
        seen.insert(got.r << 16 | got.g << 8 | got.b);
        if (!(got == want) && wrong++ < 3) ADD_FAILURE() << "cell " << i << " drawn in another colour";
      }
      EXPECT_EQ(wrong, 0u);
      EXPECT_EQ(seen, wanted);

      run({"tiled", "--export-map", "tmx", "E1-03" + ext, "saved.tmx"});
      run({"tiled", "--export-map", "json", "E1-03" + ext, "saved.tmj"});
      expect_same_level(lv, import("saved.tmx"));
      expect_same_level(lv, import("saved.tmj"));
    }
}

// Tiled keeps a layer's encoding when it saves, so its own base64, zlib,
// gzip and zstd cells are read here, and it reads the exporter's.
TEST_F(RealTiled, ReadsAndWritesEveryEncodingOfTiled) {
  const map_level lv = make_level(levelgen::plane_kind::map, 0xABCD);
  const std::pair<layer_encoding, const char*> encodings[] = {{layer_encoding::base64, ""},
                                                              {layer_encoding::base64_zlib, "zlib"},
                                                              {layer_encoding::base64_gzip, "gzip"},
                                                              {layer_encoding::base64_zstd, "zstd"}};
  for (const auto& [enc, compression] : encodings) {
    SCOPED_TRACE(std::string("compression \"") + compression + "\"");
    std::string err;
    ASSERT_TRUE(write_tiled_map(lv, palette{}, file("m.tmx"), {enc}, &err)) << err;
    ASSERT_TRUE(write_tiled_map(lv, palette{}, file("m.tmj"), {enc}, &err)) << err;
    run({"tiled", "--export-map", "json", "m.tmx", "saved.tmj"});
    run({"tiled", "--export-map", "tmx", "m.tmj", "saved.tmx"});

    const json saved = json::parse(slurp(file("saved.tmj")));
    EXPECT_EQ(saved["layers"][0]["encoding"], "base64");
    EXPECT_EQ(saved["layers"][0].value("compression", ""), compression);
    EXPECT_NE(slurp(file("saved.tmx"))
                  .find(std::string("encoding=\"base64\"") +
                        (*compression ? std::string(" compression=\"") + compression + "\"" : "")),
              std::string::npos);
    expect_same_level(lv, import("saved.tmj"));
    expect_same_level(lv, import("saved.tmx"));
  }
}

// The gid of word w in a map's first tileset, as the saved file lists it.
std::uint32_t gid_of_word(const json& map, std::uint16_t w) {
  const json& ts = map["tilesets"][0];
  for (const json& tile : ts["tiles"])
    for (const json& p : tile["properties"])
      if (p["name"] == "mavorn.word" && p["value"] == w)
        return ts["firstgid"].get<std::uint32_t>() + tile["id"].get<std::uint32_t>();
  ADD_FAILURE() << "no tile for word " << w;
  return 0;
}

TEST_F(RealTiled, AnEditOfTheSavedMapChangesExactlyThoseWords) {
  const map_level lv = make_level(levelgen::plane_kind::map, 0x500);
  std::string err;
  ASSERT_TRUE(write_tiled_map(lv, palette{}, file("E1-03.tmj"), {}, &err)) << err;
  run({"tiled", "--export-map", "json", "E1-03.tmj", "saved.tmj"});
  run({"tiled", "--export-map", "tmx", "E1-03.tmj", "saved.tmx"});

  struct edit {
    int plane;
    int x, y;
    std::uint16_t word;
  };
  // A new word from the tileset's spare range, another word of the level,
  // and erased cells in W and in I.
  const std::uint16_t other = lv.planes[0][0] == 1 ? 2 : 1;
  const edit edits[] = {{1, 5, 7, 0x00FE}, {0, 0, 0, other}, {0, 127, 127, 0}, {2, 64, 3, 0}, {2, 1, 2, 0x00FE}};
  map_level want = lv;
  for (const edit& e : edits) want.planes[e.plane][std::size_t(e.y) * map_side + e.x] = e.word;

  // JSON as Tiled saved it: the cells are a plain array.
  json m = json::parse(slurp(file("saved.tmj")));
  for (const edit& e : edits)
    for (json& layer : m["layers"])
      if (layer["name"] == layer_names[e.plane])
        layer["data"][std::size_t(e.y) * map_side + e.x] = e.word == 0 ? 0 : gid_of_word(m, e.word);
  spit(file("edited.tmj"), m.dump(1));

  // TMX as Tiled saved it: CSV text in each layer's data element.
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(file("saved.tmx").c_str()));
  for (const edit& e : edits) {
    pugi::xml_node data =
        doc.child("map").find_child_by_attribute("layer", "name", layer_names[e.plane]).child("data");
    ASSERT_STREQ(data.attribute("encoding").as_string(), "csv");
    std::vector<std::uint32_t> gids;
    ASSERT_TRUE(decode_cells(data.text().get(), "csv", "", &gids, &err)) << err;
    gids[std::size_t(e.y) * map_side + e.x] = e.word == 0 ? 0 : gid_of_word(m, e.word);
    std::string text;
    ASSERT_TRUE(encode_cells(gids, layer_encoding::csv, &text, &err));
    data.text().set(text.c_str());
  }
  ASSERT_TRUE(doc.save_file(file("edited.tmx").c_str()));

  for (const char* name : {"edited.tmj", "edited.tmx"}) {
    SCOPED_TRACE(name);
    const imported_map back = import(name);
    for (int p = 0; p < num_planes; ++p) EXPECT_EQ(back.planes[p], want.planes[p]) << "plane " << p;
  }
  // Tiled itself accepts the edit and keeps it.
  run({"tiled", "--export-map", "tmx", "edited.tmj", "again.tmx"});
  const imported_map again = import("again.tmx");
  for (int p = 0; p < num_planes; ++p) EXPECT_EQ(again.planes[p], want.planes[p]) << "plane " << p;
}

// Tilesets in files of their own: one made by hand, one converted by Tiled.
TEST_F(RealTiled, FollowsExternalTilesets) {
  const map_level lv = make_level(levelgen::plane_kind::map, 0xABCD);
  std::string err;
  ASSERT_TRUE(write_tiled_map(lv, palette{}, file("m.tmx"), {}, &err)) << err;
  ASSERT_EQ(::mkdir(file("sets").c_str(), 0755), 0);
  move_tileset_out(file("m.tmx"), file("ext.tmx"), dir_.path(), "sets/words.tsx", "../m-tiles.png");
  run({"tiled", "--export-map", "json", "ext.tmx", "saved.tmj"});
  const json saved = json::parse(slurp(file("saved.tmj")));
  EXPECT_EQ(saved["tilesets"][0]["source"], "sets/words.tsx");
  expect_same_level(lv, import("saved.tmj"));

  run({"tiled", "--export-tileset", "json", "sets/words.tsx", "sets/words.tsj"});
  json m = saved;
  m["tilesets"][0]["source"] = "sets/words.tsj";
  spit(file("tsj.tmj"), m.dump());
  expect_same_level(lv, import("tsj.tmj"));
  run({"tiled", "--export-map", "tmx", "tsj.tmj", "tsj.tmx"});
  expect_same_level(lv, import("tsj.tmx"));
}

}  // namespace
