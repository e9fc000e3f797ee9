// Files on disk for the fuzz targets that run whole edits: one scratch
// folder a process, on tmpfs where there is one (every edit syncs its
// files), emptied and removed at exit; and whole files in and out.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fuzz {

// A file's bytes; empty when it cannot be read.
inline std::vector<std::uint8_t> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void spill(const std::string& path, const std::vector<std::uint8_t>& data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0)
    std::abort();
}

// The names in a folder but "." and "..".
inline std::set<std::string> names_in(const std::string& path) {
  std::set<std::string> out;
  DIR* d = opendir(path.c_str());
  if (d == nullptr) std::abort();
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.insert(e->d_name);
  closedir(d);
  return out;
}

// The process's scratch folder, made on the first call: `what` names it.
inline const std::string& scratch_folder(const char* what) {
  static std::string dir;
  if (!dir.empty()) return dir;
  std::string tmpl = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/") + what + "-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  dir = tmpl;
  std::atexit([] {
    for (const std::string& name : names_in(dir)) unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
  });
  return dir;
}

}  // namespace fuzz
