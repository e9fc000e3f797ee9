/*
 * Makes the level files the import tests start from, edits exported maps as JSON and runs the
 * command line inside the test process. A fixture is built level by level from generated planes,
 * compressed where asked, and expected files come from a copy expanded to raw planes. A map edit
 * goes from a word to its gid through the tileset, then into a layer's cell array. The in-process
 * run swaps the process's own streams and directory and puts them back before it reads the
 * capture.
 */
#include "import_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "app.hpp"
#include "rle/internal.hpp"

using namespace mavpack;
using namespace mvlmap;

bytes generated_plane(levelgen::plane_kind kind, std::uint32_t seed, int level, int plane) {
  bytes raw(levelgen::plane_bytes);
  levelgen::make_plane(kind, seed, level, plane, raw.data());
  return raw;
}

void set_old_mtime(const std::string& path) {
  const struct timespec times[2] = {{old_mtime, 0}, {old_mtime, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

namespace {

bytes stored(const bytes& raw, std::uint32_t tag, bool compressed) {
  if (!compressed) return raw;
  bytes out(raw.size());
  std::uint16_t len = 0;
  // The output buffer is only as large as the raw plane. When RLEW_Compress fails the plane stays
  // raw, so a level asked for as compressed can hold both forms.
  if (!RLEW_Compress(raw.data(), out.data(), 0x8000, static_cast<std::uint16_t>(tag), &len)) return raw;
  out.resize(len);
  return out;
}

}  // namespace

fixture round_trip_fixture(levelgen::plane_kind kind, std::uint32_t tag, bool compressed) {
  fixture f;
  struct {
    int slot;
    levelgen::plane_kind kind;
    std::uint32_t tag;
    bool compressed;
  } levels[] = {{0, levelgen::plane_kind::map, 0xABCD, false},
                {2, kind, tag, compressed},
                {4, levelgen::plane_kind::map, 0x1234, true}};
  for (const auto& d : levels) {
    fixture_level l;
    l.slot = d.slot;
    l.tag = d.tag;
    l.crc = 0xC0FFEE00u + static_cast<std::uint32_t>(d.slot);
    l.specials = 0x80000000u | static_cast<std::uint32_t>(d.slot);
    l.name = "Level " + std::to_string(d.slot);
    for (int p = 0; p < 3; ++p) l.planes[p] = stored(generated_plane(d.kind, 11, d.slot, p), d.tag, d.compressed);
    f.levels.push_back(l);
  }
  f.trailing = bytes_of("trailing data kept as it was\n");
  return f;
}

fixture all_raw(fixture f) {
  // Size alone tells the forms apart: 0x8000 bytes is a raw plane. Expansion needs the tag the
  // plane was compressed with, so a test that changes a level's tag must do it afterwards.
  for (fixture_level& l : f.levels)
    for (bytes& p : l.planes)
      if (p.size() != 0x8000) {
        bytes raw(0x8000);
        EXPECT_TRUE(RLEW_Expand(p.data(), raw.data(), static_cast<std::uint16_t>(p.size()), 0x8000,
                                static_cast<std::uint16_t>(l.tag)));
        p = raw;
      }
  return f;
}

std::uint32_t gid_of_word(const nlohmann::json& map, std::uint16_t w) {
  const nlohmann::json& ts = map["tilesets"][0];
  for (const nlohmann::json& tile : ts["tiles"])
    for (const nlohmann::json& p : tile["properties"])
      if (p["name"] == "mavorn.word" && p["value"] == w)
        return ts["firstgid"].get<std::uint32_t>() + tile["id"].get<std::uint32_t>();
  ADD_FAILURE() << "no tile for word " << w;
  return 0;
}

nlohmann::json& layer_of(nlohmann::json& map, int plane) {
  const char* names[] = {"W", "S", "I"};
  for (nlohmann::json& layer : map["layers"])
    if (layer["name"] == names[plane]) return layer;
  ADD_FAILURE() << "no layer " << names[plane];
  return map["layers"][0];
}

void set_cell(nlohmann::json& map, int plane, int x, int y, std::uint32_t gid) {
  // Rows lie one after another, 128 cells each: (3, 4) is index 4 * 128 + 3 = 515.
  layer_of(map, plane)["data"][static_cast<std::size_t>(y) * 128 + static_cast<std::size_t>(x)] = gid;
}

nlohmann::json load_json(const std::string& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

void save_json(const std::string& path, const nlohmann::json& j) {
  std::ofstream out(path, std::ios::trunc);
  out << j.dump(1);
}

here_run run_mvlmap_here(std::vector<std::string> args, std::vector<planned_fault> faults,
                         const here_options& how) {
  // Text already buffered has to reach the old streams first, or it would turn up in the capture.
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = ::dup(1);
  const int saved_err = ::dup(2);
  const int fd = ::open(how.capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Both descriptors share one open file and its offset, so neither stream overwrites the other.
  if (how.stdout_too) ::dup2(fd, 1);
  ::dup2(fd, 2);
  ::close(fd);
  const int cwd = how.cwd.empty() ? -1 : ::open(".", O_RDONLY | O_DIRECTORY);
  if (cwd >= 0) {
    EXPECT_EQ(::chdir(how.cwd.c_str()), 0);
  }
  args.insert(args.begin(), "mvlmap");
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here on.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  here_run r;
  {
    fault_plan failing(std::move(faults));
    if (how.watch) failing.watch(how.watch);
    r.status = mvlmap_main(static_cast<int>(args.size()), argv.data());
    r.calls = failing.calls();
  }
  if (cwd >= 0) {
    EXPECT_EQ(::fchdir(cwd), 0);
    ::close(cwd);
  }
  // Flushed while the descriptors still lead to the capture; later, the text would go to the
  // restored streams and be missing from r.out.
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved_out, 1);
  ::close(saved_out);
  ::dup2(saved_err, 2);
  ::close(saved_err);
  const bytes b = read_file(how.capture);
  r.out.assign(b.begin(), b.end());
  ::unlink(how.capture.c_str());
  return r;
}
