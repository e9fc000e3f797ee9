// mvlmap's Tiled map reader on arbitrary bytes: a map that starts with '<'
// is read as XML (.tmx), any other as JSON (.tmj). It must never crash or
// hang; a refusal names the map; an accepted map has three planes of
// 128 × 128 words, and exporting those words and reading the export back
// gives the same words.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "pictures/palette.hpp"
#include "tiled/tiled_map.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

std::string dir;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    abort();
  }
}

void spill(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) abort();
}

bool looks_like_xml(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n') continue;
    return data[i] == '<';
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/tiled-fuzz-XXXXXX" : "/tmp/tiled-fuzz-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) abort();
  dir = tmpl;
  std::atexit([] {
    for (const char* name : {"/M.tmj", "/M.tmx", "/back.tmj", "/back-tiles.png"}) unlink((dir + name).c_str());
    rmdir(dir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = dir + (looks_like_xml(data, size) ? "/M.tmx" : "/M.tmj");
  spill(path, data, size);
  imported_map map;
  std::string err;
  const bool ok = read_tiled_map(path, &map, &err);
  unlink(path.c_str());
  if (!ok) {
    check(err.rfind(path + ": ", 0) == 0, "a refusal does not name the map");
    return 0;
  }
  for (const auto& plane : map.planes) check(plane.size() == plane_words, "a plane is not 128 x 128 words");

  map_level level;
  level.planes = map.planes;
  const std::string back = dir + "/back.tmj";
  check(write_tiled_map(level, palette{}, back, export_options{}, &err), "an accepted map cannot be exported");
  imported_map again;
  check(read_tiled_map(back, &again, &err), "an export does not read back");
  check(again.planes == map.planes, "an export reads back other words");
  return 0;
}
