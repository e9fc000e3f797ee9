// A level as a Tiled map, in-process: export then import gives the planes
// and the level record's fields back; every layer encoding Tiled writes is
// read; every map that does not stand for a level is refused with a reason.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "levelgen.hpp"
#include "test_support.hpp"
#include "tiled/layer_data.hpp"
#include "tiled/tiled_map.hpp"
#include "tiled/tileset.hpp"
#include "tiled_fixture.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

using json = nlohmann::json;

// Round trip over three kinds of level, two file formats and five encodings, thirty in all. One
// export is overwritten by the next of the same format, since the file name does not depend on the
// encoding. expect_same_level compares the planes and the properties, and also rebuilds the raw
// name bytes through resolve_name, so a name cut at its NUL would show up here.
TEST(TiledMap, ExportThenImportGivesTheLevelBack) {
  struct kind_case {
    levelgen::plane_kind kind;
    std::uint16_t tag;
  };
  // The tag becomes the level's RLEWtag. The three values differ so that a fixed or forgotten tag
  // cannot pass, and 0xFFFF is the largest that 16 bits hold.
  const kind_case kinds[] = {{levelgen::plane_kind::map, 0x500},
                             {levelgen::plane_kind::noise, 0xABCD},
                             {levelgen::plane_kind::empty, 0xFFFF}};
  const layer_encoding encodings[] = {layer_encoding::csv, layer_encoding::base64, layer_encoding::base64_zlib,
                                      layer_encoding::base64_gzip, layer_encoding::base64_zstd};
  scratch_dir dir;
  const palette colours;
  for (const kind_case& k : kinds) {
    const map_level lv = make_level(k.kind, k.tag);
    for (const char* ext : {".tmj", ".tmx"})
      for (layer_encoding enc : encodings) {
        SCOPED_TRACE(std::string(ext) + " encoding " + std::to_string(int(enc)) + " tag " + std::to_string(k.tag));
        const std::string path = dir.file(std::string("E1-03") + ext);
        std::string err;
        ASSERT_TRUE(write_tiled_map(lv, colours, path, {enc}, &err)) << err;
        EXPECT_TRUE(file_exists(dir.file("E1-03-tiles.png")));
        imported_map back;
        ASSERT_TRUE(read_tiled_map(path, &back, &err)) << err;
        expect_same_level(lv, back);
      }
  }
}

TEST(TiledMap, TilesetHoldsEveryWordWithItsColourAndDigits) {
  map_level lv = make_level(levelgen::plane_kind::empty, 0xABCD);
  // Two words above 255 are planted in different planes, the larger one in the earlier plane. The
  // order checked below is therefore by value and not by where a word was found: 0x0300 from plane
  // 2 gets tile 256 and 0xBEEF from plane 1 gets tile 257.
  lv.planes[1][5] = 0xBEEF;
  lv.planes[2][9] = 0x0300;
  const word_tileset set = make_word_tileset({&lv});
  // 0..255, then the two words of the planes, in order.
  ASSERT_EQ(set.tile_count(), 258u);
  EXPECT_EQ(set.words[0], 0);
  EXPECT_EQ(set.words[256], 0x0300);
  EXPECT_EQ(set.tile_of(0xBEEF), 257u);
  // The tiles need not fill the grid exactly: the last places may stay unused, but the picture
  // must have room for each tile.
  EXPECT_EQ(set.columns * set.rows >= set.tile_count(), true);

  const palette colours;
  const image img = draw_tileset(set, colours);
  ASSERT_EQ(img.width, set.columns * tile_px);
  // The operators group from the left, so x0 is (id % columns) * tile_px: the column times the
  // tile's side, and y0 the row times the same. With id 257 this is the corner of the last tile,
  // which a wrong column count would put elsewhere.
  const std::uint32_t id = set.tile_of(0xBEEF), x0 = id % set.columns * tile_px, y0 = id / set.columns * tile_px;
  const rgb fill = colours.colour(0xBEEF);
  // Two opposite corners must keep the plain colour, so the digits stay clear of them. The run
  // against the real Tiled depends on this: it samples pixel (0, 0) of a cell to tell which word
  // was drawn.
  EXPECT_EQ(img.at(x0, y0), fill);
  EXPECT_EQ(img.at(x0 + tile_px - 1, y0 + tile_px - 1), fill);
  // The first digit, B, drawn from row 6: 110 above 101; nothing above it.
  const std::uint32_t ty = y0 + 6;
  // Rows and columns of the digit's top left part, true where a pixel is drawn. The digit starts
  // one pixel in from the tile's left edge, hence x0 + 1 below. The comparison is with the fill
  // colour alone, so the colour of the digits may change without breaking this.
  const bool ink[2][3] = {{true, true, false}, {true, false, true}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(img.at(x0 + 1 + x, ty + y) != fill, ink[y][x]) << x << "," << y;
  EXPECT_EQ(img.at(x0 + 1, ty - 1), fill);
}

// A level's name travels twice, as readable text and as raw bytes. resolve_name keeps the raw
// bytes while the text still equals what they read as up to the NUL, and otherwise builds new
// bytes from the text. The cases share pr, so the raw bytes stay set while the text changes.
TEST(TiledMap, AnEditedNameReplacesTheRawBytes) {
  map_properties pr;
  pr.name_bytes = std::array<std::uint8_t, name_size>{'O', 'l', 'd', 0, 'x'};
  std::array<std::uint8_t, name_size> out{};
  std::string err;
  pr.name = "Old";
  ASSERT_TRUE(resolve_name(pr, &out, &err));
  EXPECT_EQ(out, *pr.name_bytes);  // unchanged: the bytes after the NUL stay
  pr.name = "New name";
  ASSERT_TRUE(resolve_name(pr, &out, &err));
  // The eight characters are followed by zeros, because the array's remaining elements are
  // zero-initialised. Nothing of the old bytes may be left behind the new name.
  EXPECT_EQ(out, (std::array<std::uint8_t, name_size>{'N', 'e', 'w', ' ', 'n', 'a', 'm', 'e'}));
  // 24 characters fill the field to its last byte and leave no room for a NUL, which is still
  // accepted. One more is refused rather than cut short.
  pr.name = std::string(24, 'x');
  EXPECT_TRUE(resolve_name(pr, &out, &err));
  pr.name = std::string(25, 'x');
  EXPECT_FALSE(resolve_name(pr, &out, &err));
  EXPECT_NE(err.find("has 25 characters; a level name holds at most 24"), std::string::npos) << err;
  // Properties left at their defaults give no name to work from, which is an error and not an
  // empty name.
  EXPECT_FALSE(resolve_name(map_properties{}, &out, &err));
}

TEST(TiledMap, Base64FollowsTheStandardAlphabetAndPadding) {
  // The lengths cover each padding: one byte left over gives two signs, two bytes give one, and
  // whole groups of three give none. The last case settles the alphabet: the bits of FF FE split
  // into 63, 63 and 56, which is \"//4\" in the standard alphabet, while the URL variant would
  // write underscores for 63.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE", "//4="}};
  for (const auto& [plain, coded] : cases) {
    const std::vector<std::uint8_t> raw(plain.begin(), plain.end());
    EXPECT_EQ(base64_encode(raw), coded);
    std::vector<std::uint8_t> back;
    // The line breaks and spaces around the text are what an XML file puts around a layer's cells,
    // so the decoder has to skip them. In the first case nothing but white space is left, and that
    // decodes to no bytes.
    ASSERT_TRUE(base64_decode("\n  " + coded + "\n ", &back)) << coded;
    EXPECT_EQ(back, raw);
  }
  std::vector<std::uint8_t> out;
  // Three ways to be malformed: a character outside the alphabet, more data after the padding, and
  // a lone character, whose six bits are too few for a byte.
  EXPECT_FALSE(base64_decode("Zm9v!", &out));
  EXPECT_FALSE(base64_decode("Zg==Zg==", &out));
  EXPECT_FALSE(base64_decode("Z", &out));
}

// Cells as Tiled stores them in base64, compressed by the libraries
// directly rather than by the exporter.
std::string packed_cells(const std::vector<std::uint32_t>& gids, const std::string& compression) {
  // Each gid is stored as four bytes, lowest first, whatever the byte order of the machine: 0x0102
  // becomes 02 01 00 00. The checks in this function are EXPECT and not ASSERT because
  // GoogleTest's ASSERT can be used only where the function returns void.
  std::vector<std::uint8_t> raw;
  for (std::uint32_t g : gids)
    for (int i = 0; i < 4; ++i) raw.push_back(std::uint8_t(g >> (8 * i)));
  // Room for data that does not shrink, with something over for headers. A full layer is 16384
  // cells or 65536 bytes, which gives a buffer of 131136 bytes. Each branch then cuts it to the
  // length really written.
  std::vector<std::uint8_t> out(raw.size() * 2 + 64);
  if (compression == "zlib") {
    // compress2 reads n as the space available and overwrites it with the compressed length, so it
    // must hold the buffer's size before the call.
    uLongf n = static_cast<uLongf>(out.size());
    EXPECT_EQ(compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
    out.resize(n);
  } else if (compression == "gzip") {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own.
    // The whole input and output are handed over at once, so a single deflate with Z_FINISH must
    // end with Z_STREAM_END; any other result would mean that the stream is incomplete.
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    zs.next_in = raw.data();
    zs.avail_in = static_cast<uInt>(raw.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
  } else if (compression == "zstd") {
    const std::size_t n = ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
  } else {
    // The callers pass an empty compression for plain base64. Any other name not listed above ends
    // up here as well and is stored uncompressed.
    out = raw;
  }
  return base64_encode(out);
}

// An exported map whose layers' cells are rewritten by the test itself, in
// every form Tiled writes, in both file formats.
TEST(TiledMap, ReadsEveryLayerEncoding) {
  scratch_dir dir;
  const map_level lv = make_level(levelgen::plane_kind::map, 0xABCD);
  std::string err;
  ASSERT_TRUE(write_tiled_map(lv, palette{}, dir.file("m.tmj"), {}, &err)) << err;
  ASSERT_TRUE(write_tiled_map(lv, palette{}, dir.file("m.tmx"), {}, &err)) << err;
  // The export's default JSON form lists the cells as plain numbers, so it serves as the source of
  // gids for both formats below. It is never edited: each pass works on a copy.
  const json base = json::parse(slurp(dir.file("m.tmj")));
  // The exported cells of a layer, as the JSON form lists them.
  auto cells_of = [&](const std::string& name) {
    // An unknown layer name yields an empty list, which the size check at the caller turns into a
    // failure instead of a file with no cells.
    for (const json& l : base["layers"])
      if (l["name"] == name) return l["data"].get<std::vector<std::uint32_t>>();
    return std::vector<std::uint32_t>{};
  };

  for (const std::string compression : {"", "zlib", "gzip", "zstd"}) {
    SCOPED_TRACE("compression \"" + compression + "\"");
    json m = base;
    for (json& layer : m["layers"]) {
      // The gids are copied out first because the same member is then replaced by a text.
      const std::vector<std::uint32_t> gids = layer["data"];
      layer["encoding"] = "base64";
      // Without compression the member is left out altogether, and the XML half below leaves out
      // its attribute in the same way.
      if (!compression.empty()) layer["compression"] = compression;
      layer["data"] = packed_cells(gids, compression);
    }
    spit(dir.file("v.tmj"), m.dump());
    imported_map back;
    ASSERT_TRUE(read_tiled_map(dir.file("v.tmj"), &back, &err)) << err;
    expect_same_level(lv, back);

    pugi::xml_document doc;
    // Loaded anew in each pass. The compression attribute is appended, so a document kept from the
    // pass before would carry the old one too.
    ASSERT_TRUE(doc.load_file(dir.file("m.tmx").c_str()));
    for (pugi::xml_node layer : doc.child("map").children("layer")) {
      pugi::xml_node data = layer.child("data");
      const std::vector<std::uint32_t> cells = cells_of(layer.attribute("name").as_string());
      ASSERT_EQ(cells.size(), plane_words);
      // This assignment changes an attribute that is already there, since the exporter's default
      // is CSV. In pugixml, assigning to an attribute that does not exist does nothing.
      data.attribute("encoding") = "base64";
      if (!compression.empty()) data.append_attribute("compression") = compression.c_str();
      data.text().set(("\n   " + packed_cells(cells, compression) + "\n  ").c_str());
    }
    ASSERT_TRUE(doc.save_file(dir.file("v.tmx").c_str()));
    // back still holds the level read from the JSON file, so the reader has to replace the planes
    // rather than add to them.
    ASSERT_TRUE(read_tiled_map(dir.file("v.tmx"), &back, &err)) << err;
    expect_same_level(lv, back);
  }

  // The oldest XML form: one element per cell.
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(dir.file("m.tmx").c_str()));
  for (pugi::xml_node layer : doc.child("map").children("layer")) {
    pugi::xml_node data = layer.child("data");
    const std::vector<std::uint32_t> cells = cells_of(layer.attribute("name").as_string());
    data.remove_attribute("encoding");
    // Removes the CSV text, which pugixml keeps as a child node of the data element, before the
    // tile elements take its place.
    data.remove_children();
    for (std::uint32_t g : cells) {
      pugi::xml_node t = data.append_child("tile");
      // An empty cell is a tile element without a gid. The element itself must still be there,
      // because a cell's position follows from how many elements come before it.
      if (g) t.append_attribute("gid") = g;
    }
  }
  ASSERT_TRUE(doc.save_file(dir.file("old.tmx").c_str()));
  imported_map back;
  ASSERT_TRUE(read_tiled_map(dir.file("old.tmx"), &back, &err)) << err;
  expect_same_level(lv, back);
}

// The fuzz target's seeds, written by fuzz/make_tiled_seeds.py and not by
// the exporter: a frame of word 0x2A round a floor of word 1 in W, word
// 0xFFFF at two cells of S and I, the rest 0.
TEST(TiledMap, ReadsMapsWrittenWithoutTheExporter) {
  for (const char* name : {"zlib.tmj", "gzip.tmx", "csv-zlib.tmj", "csv-gzip.tmx"}) {
    SCOPED_TRACE(name);
    imported_map m;
    std::string err;
    ASSERT_TRUE(read_tiled_map(std::string(TILED_SEEDS) + "/" + name, &m, &err)) << err;
    for (int p = 0; p < num_planes; ++p) {
      // Must come before the loop, which indexes the plane up to plane_words without a check of
      // its own.
      ASSERT_EQ(m.planes[p].size(), plane_words);
      int odd = 0;
      for (std::uint32_t i = 0; i < plane_words; ++i) {
        const std::uint32_t x = i % 128, y = i / 128;
        const bool edge = x == 0 || x == 127 || y == 0 || y == 127;
        // The two marked cells lie off the diagonal in one case and on it in the other. Cell (60,
        // 70) is index 70 * 128 + 60 = 9020, so a reader that swapped x and y would put it at 60 *
        // 128 + 70 = 7750 and fail.
        const bool marked = (x == 5 && y == 5) || (x == 60 && y == 70);
        const std::uint16_t want = p == 0 ? (edge ? 0x2A : 1) : (marked ? 0xFFFF : 0);
        // odd counts each wrong cell but only the first three are reported, so a plane that is
        // wrong throughout does not print 16384 failures.
        if (m.planes[p][i] != want && odd++ < 3) ADD_FAILURE() << "plane " << p << " cell " << x << "," << y;
      }
    }
    EXPECT_EQ(m.properties.slot, 3);
    EXPECT_EQ(m.properties.name, "Seed");
    EXPECT_EQ(m.properties.RLEWtag, 0xABCDu);
    EXPECT_EQ(m.properties.CRC, 0xFFFFFFFFu);
  }
}

// The tileset kept in a file of its own, beside the map or in a folder.
TEST(TiledMap, ReadsExternalTilesets) {
  scratch_dir dir;
  const map_level lv = make_level(levelgen::plane_kind::map, 0x500);
  std::string err;
  ASSERT_TRUE(write_tiled_map(lv, palette{}, dir.file("m.tmj"), {}, &err)) << err;
  ASSERT_TRUE(write_tiled_map(lv, palette{}, dir.file("m.tmx"), {}, &err)) << err;
  ASSERT_EQ(::mkdir(dir.file("sets").c_str(), 0755), 0);

  json m = json::parse(slurp(dir.file("m.tmj")));
  json ts = m["tilesets"][0];
  // firstgid belongs to the map's reference and not to the tileset file, as several maps may
  // number the same tileset differently. The reference below keeps it at 1, so the gids in the
  // layers stay valid.
  ts.erase("firstgid");
  // The picture's path is relative to the file that names it. The tileset now lies one folder
  // deeper, so the path has to climb back up.
  ts["image"] = "../m-tiles.png";
  spit(dir.file("sets/words.tsj"), ts.dump());
  m["tilesets"][0] = json{{"firstgid", 1}, {"source", "sets/words.tsj"}};
  spit(dir.file("ext.tmj"), m.dump());
  imported_map back;
  ASSERT_TRUE(read_tiled_map(dir.file("ext.tmj"), &back, &err)) << err;
  expect_same_level(lv, back);

  // Also leaves sets/words.tsx on disk, which the mixed case below reads. An ASSERT that fails
  // inside the helper returns from the helper alone, and the read that follows then fails here.
  move_tileset_out(dir.file("m.tmx"), dir.file("ext.tmx"), dir.path(), "sets/words.tsx", "../m-tiles.png");
  ASSERT_TRUE(read_tiled_map(dir.file("ext.tmx"), &back, &err)) << err;
  expect_same_level(lv, back);

  // A JSON map may name an XML tileset too, and a missing file is refused.
  m["tilesets"][0]["source"] = "sets/words.tsx";
  spit(dir.file("mixed.tmj"), m.dump());
  ASSERT_TRUE(read_tiled_map(dir.file("mixed.tmj"), &back, &err)) << err;
  expect_same_level(lv, back);
  m["tilesets"][0]["source"] = "sets/gone.tsj";
  spit(dir.file("gone.tmj"), m.dump());
  EXPECT_FALSE(read_tiled_map(dir.file("gone.tmj"), &back, &err));
  EXPECT_NE(err.find("gone.tsj"), std::string::npos) << err;

  // A pipe or a device is refused unread, even one that would hand over a
  // good tileset: /dev/zero, say, would be read until memory ran out.
  const std::string fifo = dir.file("sets/pipe.tsj");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The tileset fits the pipe's buffer, so the write never waits for a read.
  ASSERT_LT(ts.dump().size(), 65536u);
  std::thread writer([&] { spit(fifo, ts.dump()); });  // until someone opens it to read
  m["tilesets"][0]["source"] = "sets/pipe.tsj";
  spit(dir.file("pipe.tmj"), m.dump());
  EXPECT_FALSE(read_tiled_map(dir.file("pipe.tmj"), &back, &err));
  // The message nests from the outside in: the map that was asked for, then the tileset it refers
  // to, then what is wrong with that.
  EXPECT_EQ(err, dir.file("pipe.tmj") + ": tileset " + fifo + ": is a FIFO, not a regular file");
  // Let the writer through, had the reader not opened the pipe.
  const int drain = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // drain stays open until the writer is done. Opening it without blocking succeeds at once and
  // lets the writer's own open return; closing it before the join could leave the writer with a
  // pipe nobody reads, and the write would raise SIGPIPE.
  writer.join();
  if (drain >= 0) ::close(drain);
}

// One change to an exported map and the reason the import must give.
struct refusal {
  const char* what;
  void (*json_edit)(json&);          // null: the case is XML only
  void (*xml_edit)(pugi::xml_node);  // null: the case is JSON only
  // Only a part of the error text, looked for anywhere in it, so one row can serve both formats
  // even where the rest of the wording differs.
  const char* message;
};

// Returns a reference so that the edits below change the map itself. Something must be returned
// for an unknown name too, and that is the first layer; the XML version gives a null node instead,
// on which pugixml's edits do nothing.
json& layer_named(json& m, const char* name) {
  for (json& l : m["layers"])
    if (l["name"] == name) return l;
  return m["layers"][0];
}
pugi::xml_node layer_named(pugi::xml_node m, const char* name) {
  return m.find_child_by_attribute("layer", "name", name);
}
// Sets cell i of a CSV layer of the XML form.
void set_xml_cell(pugi::xml_node m, const char* name, std::size_t i, std::uint32_t gid) {
  std::vector<std::uint32_t> gids;
  std::string err;
  pugi::xml_node data = layer_named(m, name).child("data");
  ASSERT_TRUE(decode_cells(data.text().get(), "csv", "", &gids, &err)) << err;
  // Cells are counted row by row from 0, so index 130 is 130 - 128 = 2 in row 1, which the error
  // reports as x 2, y 1. The whole layer is decoded and encoded again, so the other cells keep
  // their gids.
  gids[i] = gid;
  std::string text;
  ASSERT_TRUE(encode_cells(gids, layer_encoding::csv, &text, &err));
  data.text().set(text.c_str());
}

// Replaces layer S's cells with base64 text.
void json_cells(json& m, const char* compression, const char* text) {
  json& layer = layer_named(m, "S");
  layer["encoding"] = "base64";
  if (*compression) layer["compression"] = compression;
  layer["data"] = text;
}
// The text decides which step refuses the layer. One that is not base64 stops at the decoding,
// while \"AAAAAAAA\" decodes without trouble and so reaches the decompression, which finds no
// valid stream in it.
void xml_cells(pugi::xml_node m, const char* compression, const char* text) {
  pugi::xml_node data = layer_named(m, "S").child("data");
  data.attribute("encoding") = "base64";
  if (*compression) data.append_attribute("compression") = compression;
  data.text().set(text);
}

// The two edits of a row need not be the same change, as long as both lead to the same message;
// the flipped tile, for one, sets a different flag bit in each format. JSON edits find tiles and
// properties by position, so tile 3 is the entry at index 3 and the slot is property 2. If the
// exporter writes them in another order, these rows must follow; the XML edits look them up by id
// or name.
const refusal refusals[] = {
    {"a map that is not 128 × 128", [](json& m) { m["width"] = 64; },
     [](pugi::xml_node m) { m.attribute("height") = 127; }, "tiles, not 128 × 128"},
    {"a layer that is not 128 × 128", [](json& m) { layer_named(m, "S")["height"] = 64; },
     [](pugi::xml_node m) { layer_named(m, "S").attribute("width") = 64; }, "layer S is"},
    {"an infinite map", [](json& m) { m["infinite"] = true; },
     [](pugi::xml_node m) { m.attribute("infinite") = 1; }, "an infinite map"},
    {"a missing layer", [](json& m) { m["layers"].erase(1); },
     [](pugi::xml_node m) { m.remove_child(layer_named(m, "I")); }, "no tile layer"},
    {"a layer of another name", [](json& m) { layer_named(m, "W")["name"] = "Walls"; },
     [](pugi::xml_node m) { layer_named(m, "W").attribute("name") = "Walls"; }, "is none of W, S and I"},
    {"two layers of one name", [](json& m) { layer_named(m, "I")["name"] = "S"; },
     [](pugi::xml_node m) { layer_named(m, "I").attribute("name") = "S"; }, "two layers are named S"},
    {"an object layer",
     [](json& m) {
       // The three layers of the level are left intact here and in the image layer case. An extra
       // layer is refused and not skipped, so nothing drawn in it is lost without a word.
       m["layers"].push_back(json{{"name", "Things"}, {"type", "objectgroup"}, {"objects", json::array()}});
     },
     [](pugi::xml_node m) { m.append_child("objectgroup").append_attribute("name") = "Things"; },
     "layer \"Things\" is of type \"objectgroup\", not a tile layer"},
    {"an image layer",
     [](json& m) {
       m["layers"].push_back(json{{"name", "Sky"}, {"type", "imagelayer"}});
     },
     [](pugi::xml_node m) { m.append_child("imagelayer").append_attribute("name") = "Sky"; },
     "\"imagelayer\", not a tile layer"},
    {"layers inside a group",
     [](json& m) {
       // The JSON edit moves the level's own layers into the group, while the XML edit adds an
       // empty group beside them. Both are refused for the group itself; the reader does not look
       // for layers inside it.
       m["layers"] = json::array({json{{"name", "G"}, {"type", "group"}, {"layers", m["layers"]}}});
     },
     [](pugi::xml_node m) { m.append_child("group").append_attribute("name") = "G"; },
     "\"group\", not a tile layer"},
    {"a flipped tile", [](json& m) { layer_named(m, "W")["data"][130] = 0x80000000u | 5u; },
     [](pugi::xml_node m) { set_xml_cell(m, "W", 130, 0x40000000u | 5u); },
     "layer W: x 2, y 1: the tile is flipped or rotated"},
    {"a rotated tile", [](json& m) { layer_named(m, "S")["data"][0] = 0x20000000u | 1u; },
     [](pugi::xml_node m) { set_xml_cell(m, "S", 0, 0x10000000u | 1u); }, "flipped or rotated"},
    {"a tile past the last tileset's tiles", [](json& m) { layer_named(m, "I")["data"][7] = 100000; },
     [](pugi::xml_node m) { set_xml_cell(m, "I", 7, 100000); }, "tile 100000 belongs to no tileset"},
    {"a tile before the first tileset", [](json& m) { m["tilesets"][0]["firstgid"] = 300; },
     [](pugi::xml_node m) { m.child("tileset").attribute("firstgid") = 300; }, "belongs to no tileset"},
    {"a firstgid that is no whole number", [](json& m) { m["tilesets"][0]["firstgid"] = 1.5; },
     [](pugi::xml_node m) { m.child("tileset").attribute("firstgid") = "1.5"; }, "firstgid"},
    {"a tile id far past any number", [](json& m) { m["tilesets"][0]["tiles"][3]["id"] = 4.4e100; },
     [](pugi::xml_node m) {
       m.child("tileset").find_child_by_attribute("tile", "id", "3").attribute("id") = "4.4e100";
     },
     "is not a whole number from 0 to 4294967295"},
    {"a negative tile id", [](json& m) { m["tilesets"][0]["tiles"][3]["id"] = -3; },
     [](pugi::xml_node m) {
       m.child("tileset").find_child_by_attribute("tile", "id", "3").attribute("id") = "-3";
     },
     "tile id"},
    {"a tileset that is not one of words", [](json& m) { m["tilesets"][0]["tiles"] = json::array(); },
     [](pugi::xml_node m) {
       // remove_child takes away the first element of that name only, hence the loop.
       pugi::xml_node ts = m.child("tileset");
       while (ts.child("tile")) ts.remove_child("tile");
     },
     "has no mavorn.word property"},
    {"a tile outside the word range",
     [](json& m) {
       // Taking the firstgid, 1, from a cell's gid gives the tile's id. Going through the first
       // cell of W makes sure that the altered tile is one the map uses. The JSON edit sets 65536,
       // just above the range, and the XML edit -1, just below it.
       const int id = layer_named(m, "W")["data"][0].get<int>() - 1;
       m["tilesets"][0]["tiles"][id]["properties"][0]["value"] = 65536;
     },
     [](pugi::xml_node m) {
       std::vector<std::uint32_t> gids;
       std::string err;
       ASSERT_TRUE(decode_cells(layer_named(m, "W").child("data").text().get(), "csv", "", &gids, &err));
       const std::string id = std::to_string(gids[0] - 1);
       m.child("tileset")
           .find_child_by_attribute("tile", "id", id.c_str())
           .child("properties")
           .child("property")
           .attribute("value") = -1;
     },
     "outside the word range 0 to 65535"},
    {"cells that do not fill the layer", [](json& m) { layer_named(m, "W")["data"].erase(0); },
     [](pugi::xml_node m) { layer_named(m, "W").child("data").text().set("1,2,3"); }, "holds"},
    {"cells that are not base64", [](json& m) { json_cells(m, "", "not*base64"); },
     [](pugi::xml_node m) { xml_cells(m, "", "not*base64"); }, "layer S: cells are not valid base64"},
    {"damaged zlib cells", [](json& m) { json_cells(m, "zlib", "AAAAAAAA"); },
     [](pugi::xml_node m) { xml_cells(m, "gzip", "AAAAAAAA"); }, "layer S: compressed cells are damaged"},
    {"damaged zstd cells", [](json& m) { json_cells(m, "zstd", "AAAAAAAA"); },
     [](pugi::xml_node m) { xml_cells(m, "zstd", "AAAAAAAA"); },
     "layer S: compressed cells are damaged or cut short"},
    {"an unknown compression", [](json& m) { json_cells(m, "lzma", "AAAA"); },
     [](pugi::xml_node m) { xml_cells(m, "lzma", "AAAA"); }, "unknown compression \"lzma\""},
    {"a slot property out of range", [](json& m) { m["properties"][2]["value"] = 100; },
     [](pugi::xml_node m) {
       m.child("properties").find_child_by_attribute("name", "mavorn.slot").attribute("value") = 100;
     },
     "mavorn.slot is not a slot"},
    {"a tag that is not an int",
     [](json& m) {
       m["properties"][3] = json{{"name", "mavorn.rlewtag"}, {"type", "string"}, {"value", "ABCD"}};
     },
     [](pugi::xml_node m) {
       // A property without a type counts as a string in TMX, so dropping the attribute has the
       // same effect as the string type in the JSON edit.
       m.child("properties").find_child_by_attribute("name", "mavorn.rlewtag").remove_attribute("type");
     },
     "mavorn.rlewtag is not a 32-bit int"},
    {"name bytes that are not hex", [](json& m) { m["properties"][1]["value"] = "00"; },
     [](pugi::xml_node m) {
       // The right length with the wrong characters, where the JSON edit has valid digits but too
       // few of them. Each breaks one half of the rule.
       m.child("properties").find_child_by_attribute("name", "mavorn.name_bytes").attribute("value") =
           std::string(48, 'g').c_str();
     },
     "48 hexadecimal digits"},
    {"a file that is not JSON", [](json& m) { m = "just a string"; }, nullptr, "not a Tiled map"},
};

// The whole message after the map's name: cells from 0 as "x, y", numbers
// as the map writes them, and no text of the libraries that read it.
struct exact_refusal {
  const char* what;
  const char* ext;
  // A row sets exactly one of the two edits, the one that fits ext. The test takes the JSON edit
  // when there is one and otherwise calls the XML edit without asking, so a row with neither would
  // call a null pointer.
  void (*json_edit)(json&);          // for ".tmj"
  void (*xml_edit)(pugi::xml_node);  // for ".tmx"
  const char* message;
};

pugi::xml_node tile_of_id(pugi::xml_node m, const char* id) {
  return m.child("tileset").find_child_by_attribute("tile", "id", id);
}

// The expected texts quote a value as the file has it: a width of 128.0 is refused although it
// equals 128, and is reported with its decimal. Positions follow from the index: cell 131 is x 3,
// y 1, and 128 * 127 + 127 = 16383 is the last cell, x 127, y 127.
const exact_refusal exact_refusals[] = {
    {"a float width", ".tmj", [](json& m) { m["width"] = 128.0; }, nullptr,
     "the map is 128.0 × 128 tiles, not 128 × 128"},
    {"a float width", ".tmx", nullptr, [](pugi::xml_node m) { m.attribute("width") = "128.0"; },
     "the map is 128.0 × 128 tiles, not 128 × 128"},
    {"a layer without a height", ".tmj", [](json& m) { layer_named(m, "S").erase("height"); }, nullptr,
     "layer S has no height"},
    {"a layer without a width", ".tmx", nullptr,
     [](pugi::xml_node m) { layer_named(m, "I").remove_attribute("width"); }, "layer I has no width"},
    {"a layer without data", ".tmj", [](json& m) { layer_named(m, "W").erase("data"); }, nullptr,
     "layer W has no data"},
    {"data that is a number", ".tmj", [](json& m) { layer_named(m, "W")["data"] = 7; }, nullptr,
     "layer W's data is neither a list nor a text"},
    {"a cell that is a text", ".tmj", [](json& m) { layer_named(m, "W")["data"][131] = "a"; }, nullptr,
     "layer W: x 3, y 1: \"a\" is not a tile number"},
    {"a cell that is a float", ".tmj", [](json& m) { layer_named(m, "I")["data"][128 * 127 + 127] = 2.5; },
     nullptr, "layer I: x 127, y 127: 2.5 is not a tile number"},
    {"a CSV cell that is a float", ".tmx", nullptr,
     [](pugi::xml_node m) {
       pugi::xml_node data = layer_named(m, "S").child("data");
       std::string text = data.text().get();
       std::size_t at = 0;
       // After 130 commas at stands on the first digit of cell 130. The new text is put in front
       // of the old number, which is then erased up to the next comma: a cell 17 becomes 1.517 and
       // then 1.5. The number of cells does not change, so nothing but the float can be the reason
       // for the refusal.
       for (int commas = 0; commas < 130; ++commas) at = text.find(',', at) + 1;
       text.insert(at, "1.5");
       text.erase(at + 3, text.find(',', at + 3) - at - 3);
       data.text().set(text.c_str());
     },
     "layer S: x 2, y 1: \"1.5\" is not a tile number"},
    {"a tile element that is no number", ".tmx", nullptr,
     [](pugi::xml_node m) {
       pugi::xml_node data = layer_named(m, "W").child("data");
       data.remove_attribute("encoding");
       data.remove_children();
       // 131 elements, of which the last, index 130, is the bad one. That is far fewer than a
       // layer needs, yet the bad gid has to be what is reported and not the missing cells.
       for (int i = 0; i < 131; ++i) data.append_child("tile").append_attribute("gid") = i == 130 ? "x" : "1";
     },
     "layer W: x 2, y 1: tile \"x\" is not a whole number from 0 to 4294967295"},
    {"zstd cells that expand past the layer", ".tmj",
     [](json& m) {
       // One cell more than a layer holds, 16385 cells or 65540 bytes, in a sound zstd stream. The
       // size is thus the one thing wrong with it.
       json_cells(m, "zstd", packed_cells(std::vector<std::uint32_t>(plane_words + 1, 1), "zstd").c_str());
     },
     nullptr, "layer S: compressed cells expand to more than 128 × 128 cells"},
    {"properties that are not objects", ".tmj", [](json& m) { m["properties"] = json::array({5}); }, nullptr,
     "the map has a property without a name"},
    {"an infinite that is no boolean", ".tmj", [](json& m) { m["infinite"] = 1; }, nullptr,
     "the map's infinite is 1, not true or false"},
    {"no layers", ".tmj", [](json& m) { m.erase("layers"); }, nullptr, "the map has no layers"},
    {"two tiles of one id", ".tmj", [](json& m) { m["tilesets"][0]["tiles"][4]["id"] = 3; }, nullptr,
     "tileset \"mavorn words\": two tiles have the id 3"},
    {"two tiles of one id", ".tmx", nullptr, [](pugi::xml_node m) { tile_of_id(m, "4").attribute("id") = 3; },
     "tileset \"mavorn words\": two tiles have the id 3"},
    {"a tile with two words", ".tmj",
     [](json& m) {
       // The copy carries the same word as the original. A second word property is refused even
       // when the two agree.
       json& props = m["tilesets"][0]["tiles"][3]["properties"];
       props.push_back(props[0]);
     },
     nullptr, "tileset \"mavorn words\", tile 3 has two mavorn.word properties"},
    {"a tile with two words", ".tmx", nullptr,
     [](pugi::xml_node m) {
       pugi::xml_node props = tile_of_id(m, "3").child("properties");
       props.append_copy(props.child("property"));
     },
     "tileset \"mavorn words\", tile 3 has two mavorn.word properties"},
    {"a word that is no whole number", ".tmj",
     [](json& m) { m["tilesets"][0]["tiles"][3]["properties"][0]["value"] = 5.5; }, nullptr,
     "tileset \"mavorn words\", tile 3: mavorn.word is 5.5, not a whole number"},
    {"a word that is no whole number", ".tmx", nullptr,
     [](pugi::xml_node m) { tile_of_id(m, "3").child("properties").child("property").attribute("value") = "5.5"; },
     "tileset \"mavorn words\", tile 3: mavorn.word is \"5.5\", not a whole number"},
};

TEST(TiledMap, RefusalsSayWhereInTheMapsOwnTerms) {
  scratch_dir dir;
  const map_level lv = make_level(levelgen::plane_kind::map, 0xABCD);
  std::string err;
  ASSERT_TRUE(write_tiled_map(lv, palette{}, dir.file("m.tmj"), {}, &err)) << err;
  ASSERT_TRUE(write_tiled_map(lv, palette{}, dir.file("m.tmx"), {}, &err)) << err;
  const json base = json::parse(slurp(dir.file("m.tmj")));
  for (const exact_refusal& r : exact_refusals) {
    SCOPED_TRACE(std::string(r.what) + " " + r.ext);
    const std::string bad = dir.file(std::string("bad") + r.ext);
    if (r.json_edit) {
      json m = base;
      r.json_edit(m);
      spit(bad, m.dump());
    } else {
      pugi::xml_document doc;
      // Read from disk for each row, because the edit changes the document in place. The JSON
      // branch gets the same effect by copying base.
      ASSERT_TRUE(doc.load_file(dir.file("m.tmx").c_str()));
      r.xml_edit(doc.child("map"));
      ASSERT_TRUE(doc.save_file(bad.c_str()));
    }
    imported_map back;
    // Emptied so that the message of the row before cannot be taken for this one's. The comparison
    // below is with the whole text, so a change of wording in the reader has to be made in the
    // table too.
    err.clear();
    EXPECT_FALSE(read_tiled_map(bad, &back, &err));
    EXPECT_EQ(err, bad + ": " + r.message);
  }
}

// What is no map file is refused by what the file system says, before a
// byte of it is read: a FIFO would wait for a writer, /dev/zero never ends.
// A map too large for a level is refused before it costs much memory.
TEST(TiledMap, RefusesWhatIsNoRegularFileOrTooLargeUnread) {
  scratch_dir dir;
  std::string err;
  // The link has an accepted extension and leads to a device. The expected message speaks of the
  // device, so the check has to look at what the link points to.
  ASSERT_EQ(::symlink("/dev/zero", dir.file("zero.tmj").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("dir.tmx").c_str(), 0755), 0);
  spit(dir.file("big.tmx"), "");
  // Sets the length without writing the data. 64 << 20 is 67108864 bytes, exactly 64 MiB, so this
  // file is one byte over the limit and the message must say 67108865.
  ASSERT_EQ(::truncate(dir.file("big.tmx").c_str(), (64 << 20) + 1), 0);
  // A tileset of its own that is too large.
  json m = {{"type", "map"},
            {"width", 128},
            {"height", 128},
            {"tilesets", json::array({json{{"firstgid", 1}, {"source", "big.tsj"}}})}};
  // The map has the right size but no layers. It is the tileset that must be reported, so the
  // reader has to open it before it looks for layers.
  spit(dir.file("ext.tmj"), m.dump());
  spit(dir.file("big.tsj"), "");
  ASSERT_EQ(::truncate(dir.file("big.tsj").c_str(), (64 << 20) + 100), 0);

  // Small enough, but of more tiny values than any level's map has.
  std::string many = "{\"junk\":[";
  // Two million zeros and the last one added below make 2000001 numbers, just over the limit, in a
  // file of about 4 MB that passes the size check. The closing brackets make it valid JSON, so the
  // count alone is what refuses it.
  for (int i = 0; i < 2'000'000; ++i) many += "0,";
  spit(dir.file("many.tmj"), many + "0]}");
  // A FIFO with a writer waiting for a reader to open it.
  const std::string fifo = dir.file("pipe.tmj");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The thread closes the pipe without writing. Should the reader open it after all, it would meet
  // the end of the file and fail on the message rather than hang.
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
  });
  const std::pair<std::string, std::string> cases[] = {
      {"zero.tmj", "is a character device, not a regular file"},
      {"dir.tmx", "is a directory, not a regular file"},
      {"pipe.tmj", "is a FIFO, not a regular file"},
      {"big.tmx", "is 67108865 bytes, larger than the 64 MiB a map or tileset may have"},
      {"ext.tmj",
       "tileset " + dir.file("big.tsj") + ": is 67108964 bytes, larger than the 64 MiB a map or tileset may have"},
      {"many.tmj", "holds more than 2000000 JSON values, far more than a level's map"},
  };
  for (const auto& [name, message] : cases) {
    imported_map back;
    EXPECT_FALSE(read_tiled_map(dir.file(name), &back, &err));
    EXPECT_EQ(err, dir.file(name) + ": " + message);
  }
  // Let the writer through: the reader never opened the pipe.
  const int drain = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // drain is closed after the join, not before: the writer may not have reached its open yet, and
  // with no reader left it would wait there for good.
  writer.join();
  if (drain >= 0) ::close(drain);
}

TEST(TiledMap, RefusesMapsThatAreNoLevel) {
  scratch_dir dir;
  const map_level lv = make_level(levelgen::plane_kind::map, 0xABCD);
  std::string err;
  ASSERT_TRUE(write_tiled_map(lv, palette{}, dir.file("m.tmj"), {}, &err)) << err;
  ASSERT_TRUE(write_tiled_map(lv, palette{}, dir.file("m.tmx"), {}, &err)) << err;
  const json base = json::parse(slurp(dir.file("m.tmj")));
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    imported_map back;
    // Both edits run when a row has both, each on a fresh copy of the export. A row with a null
    // edit skips that format.
    if (r.json_edit) {
      json m = base;
      r.json_edit(m);
      spit(dir.file("bad.tmj"), m.dump());
      err.clear();
      EXPECT_FALSE(read_tiled_map(dir.file("bad.tmj"), &back, &err));
      EXPECT_NE(err.find(r.message), std::string::npos) << err;
      // rfind with position 0 can match at the very start only, so this asks whether the message
      // begins with the map's path.
      EXPECT_EQ(err.rfind(dir.file("bad.tmj") + ": ", 0), 0u) << err;
    }
    if (r.xml_edit) {
      pugi::xml_document doc;
      ASSERT_TRUE(doc.load_file(dir.file("m.tmx").c_str()));
      r.xml_edit(doc.child("map"));
      ASSERT_TRUE(doc.save_file(dir.file("bad.tmx").c_str()));
      err.clear();
      EXPECT_FALSE(read_tiled_map(dir.file("bad.tmx"), &back, &err));
      EXPECT_NE(err.find(r.message), std::string::npos) << err;
    }
  }

  // Files that do not parse at all, and names that are no map.
  imported_map back;
  // The first 5000 bytes are kept, so the parser runs out of input at byte 5001, counted from 1.
  // The exact text also shows that the parser's own wording does not get into the message.
  spit(dir.file("cut.tmj"), slurp(dir.file("m.tmj")).substr(0, 5000));
  EXPECT_FALSE(read_tiled_map(dir.file("cut.tmj"), &back, &err));
  EXPECT_EQ(err, dir.file("cut.tmj") + ": not valid JSON (at byte 5001)");
  spit(dir.file("cut.tmx"), slurp(dir.file("m.tmx")).substr(0, 5000));
  EXPECT_FALSE(read_tiled_map(dir.file("cut.tmx"), &back, &err));
  EXPECT_NE(err.find("not valid XML"), std::string::npos) << err;
  EXPECT_FALSE(read_tiled_map(dir.file("gone.tmj"), &back, &err));
  EXPECT_EQ(err, dir.file("gone.tmj") + ": cannot open: No such file or directory");
  EXPECT_FALSE(read_tiled_map(dir.file("gone.tmx"), &back, &err));
  EXPECT_EQ(err, dir.file("gone.tmx") + ": cannot open: No such file or directory");
  // The test makes no m.png, yet the error must be about the extension and not about a missing
  // file, so the name is judged before anything is opened.
  EXPECT_FALSE(read_tiled_map(dir.file("m.png"), &back, &err));
  EXPECT_NE(err.find("use .tmj or .tmx"), std::string::npos) << err;
  EXPECT_FALSE(write_tiled_map(lv, palette{}, dir.file("m.txt"), {}, &err));
  // The exporter has to refuse the extension before it creates a file, so no empty or partial one
  // is left behind.
  EXPECT_FALSE(file_exists(dir.file("m.txt")));
}

}  // namespace
