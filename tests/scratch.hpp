// Scratch directories and whole-file reads and writes for the tests.
#pragma once

#include <string>
#include <vector>

#include "mvl_fixture.hpp"

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bytes read_file(const std::string& path);
std::string read_text(const std::string& path);  // empty when it cannot be read
void write_file(const std::string& path, const bytes& data);
bool file_exists(const std::string& path);
std::vector<std::string> list_dir(const std::string& path);  // sorted names
