#include "support/file_write.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

using namespace mavpack;

namespace mvlmap {

bool write_failed(const std::string& path, const io_failure& f, std::string* err) {
  const char* reason = std::strerror(f.err);
  if (f.call == nullptr || std::strcmp(f.call, "open") == 0)
    *err = path + ": cannot create: " + reason;
  else
    *err = path + ": cannot write (" + f.call + "): " + reason;
  return false;
}

namespace {

void say_left(const std::string& tmp, std::string* err) {
  *err += "; the temporary file " + tmp + " could not be removed";
}

// A new file that failed: removed at once, so that one that stays is said.
bool failed_file(const std::string& path, new_file& file, std::string* err) {
  write_failed(path, file.failure(), err);
  if (!file.discard()) say_left(file.name(), err);
  return false;
}

}  // namespace

std::unique_ptr<new_file> write_beside(const std::string& path, const void* data, std::size_t n,
                                       std::string* err) {
  io_failure why;
  std::unique_ptr<new_file> file = new_file::create(path, &why);
  if (!file) {
    write_failed(path, why, err);
    if (!why.left.empty()) say_left(why.left, err);
    return nullptr;
  }
  if (!file->write(data, n) || !file->commit()) {
    failed_file(path, *file, err);
    return nullptr;
  }
  return file;
}

bool put_in_place(new_file& file, const std::string& path, std::string* err) {
  return file.install(path) || failed_file(path, file, err);
}

namespace {

// After a failed step of files put in place as one: the names that hold
// their new file still, since it could not be taken away again.
void say_new_files_left(const std::vector<std::pair<new_file*, std::string>>& files, std::string* err) {
  for (const auto& [file, path] : files)
    if (file->holds() == target_holds::new_content)
      *err += "; " + path + " holds its new file, which could not be removed";
}

}  // namespace

bool put_pair_in_place(new_file& first, const std::string& first_path, new_file& second,
                       const std::string& second_path, std::string* err) {
  return put_all_in_place({{&first, first_path}, {&second, second_path}}, err);
}

bool put_all_in_place(const std::vector<std::pair<new_file*, std::string>>& files, std::string* err) {
  if (new_file::install_all(files)) return true;
  bool said = false;
  for (const auto& [file, path] : files)
    if (!said && file->failure().call != nullptr) said = !write_failed(path, file->failure(), err);
  if (!said) write_failed(files.front().second, files.front().first->failure(), err);
  say_new_files_left(files, err);
  // The files that were not put in place go now.
  for (const auto& [file, path] : files)
    if (!file->discard()) say_left(file->name(), err);
  return false;
}

bool output_directory(const std::string& dir, const std::string& what, std::string* err) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 && errno == ENOENT) {
    // Another run may make it meanwhile; a directory is all that is asked.
    if (::mkdir(dir.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) {
      *err = dir + ": cannot make the directory: " + std::strerror(errno);
      return false;
    }
  }
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  *err = dir + ": not a directory to write " + what + " into";
  return false;
}

}  // namespace mvlmap
