/*
 * Makes a private directory for a test and reads, writes and lists files by path. The constructor
 * stores the path that the destructor later hands to a recursive delete. Reading or listing a path
 * that cannot be opened gives an empty result, while a failed mkdtemp throws.
 */
#include "scratch.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

using namespace mavpack;

scratch_dir::scratch_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/mavpack-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  // mkdtemp overwrites the X's in place, so it needs a writable, terminated buffer.
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

namespace {
void remove_tree(const std::string& path) {
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string full = path + "/" + name;
      struct stat st {};
      // lstat does not follow links: a link to a directory is unlinked itself, and its target's
      // contents stay.
      if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // A test may have taken away its own access; without these bits the directory could not be
        // emptied.
        chmod(full.c_str(), 0700);
        remove_tree(full);
      } else {
        unlink(full.c_str());
      }
    }
    closedir(d);
  }
  rmdir(path.c_str());
}
}  // namespace

scratch_dir::~scratch_dir() { remove_tree(path_); }

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bytes read_file(const std::string& path) {
  std::string s = read_text(path);
  return bytes(s.begin(), s.end());
}

void write_file(const std::string& path, const bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
  struct stat st {};
  // A dangling link counts as existing too.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  // readdir promises no order, and tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}
