// make_fuzz_seeds: the seed files of the whole-tool fuzz target, one small
// file for each way into the tool. Writes them into DIR, or with --check
// says whether DIR holds exactly these files, byte for byte.
#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "levelgen.hpp"
#include "mvl_fixture.hpp"

using namespace mavpack;

namespace {

struct seed {
  const char* name;
  bytes content;
};

bytes generated(int levels, std::uint32_t seed, bool compressed, levelgen::plane_kind kind, std::uint16_t tag,
                std::uint64_t extra, bool extra_text) {
  levelgen::options opt;
  opt.levels = levels;
  opt.seed = seed;
  opt.compressed = compressed;
  opt.kind = kind;
  opt.rlewtag = tag;
  opt.extra_bytes = extra;
  opt.extra_text = extra_text;
  return levelgen::make_file(opt);
}

// A raw level beside a compressed one whose first stream does not expand: -c
// compresses the first and copies the second's planes as they are stored.
bytes damaged_stored_plane() {
  fixture f;
  fixture_level raw;
  raw.slot = 0;
  for (bytes& plane : raw.planes) plane.assign(raw_plane_size, 0);
  fixture_level stored;
  stored.slot = 1;
  const bytes zeros = {0xCD, 0xAB, 0x00, 0x40, 0x00, 0x00};  // 16384 words of 0
  stored.planes[0] = {0xCD, 0xAB, 0x10, 0x00, 0x01, 0x00};   // 16 words only
  stored.planes[1] = zeros;
  stored.planes[2] = zeros;
  f.levels = {raw, stored};
  return build_file(f);
}

std::vector<seed> seeds() {
  using levelgen::plane_kind;
  const bytes two = generated(2, 11, true, plane_kind::map, 0xABCD, 200, true);
  bytes odd = two;
  put32(odd, planelength_at(1, 0), 7);  // fails the strict checks; -j drops the level
  return {
      {"no-levels.MVL", generated(0, 1, false, plane_kind::map, 0xABCD, 64, true)},
      {"two-compressed.MVL", two},
      {"odd-length.MVL", odd},
      {"one-raw.MVL", generated(1, 14, false, plane_kind::map, 0xABCD, 10, false)},
      // Below 0x500: -c records the tag 0xBEEF and compresses again.
      {"small-tag.MVL", generated(1, 12, true, plane_kind::map, 0x100, 0, false)},
      {"empty-planes.MVL", generated(3, 13, true, plane_kind::empty, 0xABCD, 50, false)},
      {"damaged-stored-plane.MVL", damaged_stored_plane()},
  };
}

bool read_whole(const std::string& path, bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

bool write_whole(const std::string& path, const bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  return !out.fail();
}

int check(const std::string& dir) {
  int problems = 0;
  std::set<std::string> known;
  for (const seed& s : seeds()) {
    known.insert(s.name);
    bytes there;
    if (!read_whole(dir + "/" + s.name, there)) {
      std::fprintf(stderr, "make_fuzz_seeds: %s/%s is missing\n", dir.c_str(), s.name);
      ++problems;
    } else if (there != s.content) {
      std::fprintf(stderr, "make_fuzz_seeds: %s/%s differs from what it would write\n", dir.c_str(), s.name);
      ++problems;
    }
  }
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && known.count(name) == 0) {
        std::fprintf(stderr, "make_fuzz_seeds: %s/%s is no seed of ours\n", dir.c_str(), name.c_str());
        ++problems;
      }
    }
    closedir(d);
  }
  return problems == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool checking = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !checking) {
    std::fputs("usage: make_fuzz_seeds [--check] DIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[argc - 1];
  if (checking) return check(dir);
  for (const seed& s : seeds()) {
    if (!write_whole(dir + "/" + s.name, s.content)) {
      std::fprintf(stderr, "make_fuzz_seeds: cannot write %s/%s\n", dir.c_str(), s.name);
      return 1;
    }
  }
  return 0;
}
