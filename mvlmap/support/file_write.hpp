// The files mvlmap makes (pictures, maps): each written beside its name
// under a name of its own and synced before it takes its name, alone or as
// a pair, so that a name holds either a complete new file or what it held.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mavpack/files.hpp"

namespace mvlmap {

// A committed temporary file that is to become `path`, holding the n bytes
// at data. Null with *err naming path and the system's reason.
std::unique_ptr<mavpack::new_file> write_beside(const std::string& path, const void* data, std::size_t n,
                                                std::string* err);

// *err for a failed step of the file that is to become path: "cannot
// create" for its opening, else "cannot write (CALL)". Always false.
bool write_failed(const std::string& path, const mavpack::io_failure& f, std::string* err);

// Puts a file of write_beside() in place as path. False with *err.
bool put_in_place(mavpack::new_file& file, const std::string& path, std::string* err);

// Puts two files of write_beside() in place as one: first_path first. On
// failure neither new file is left, or *err says which stands still. False
// with *err naming the file whose step failed.
bool put_pair_in_place(mavpack::new_file& first, const std::string& first_path, mavpack::new_file& second,
                       const std::string& second_path, std::string* err);

// Puts any number of files of write_beside() in place as one, in their
// order. On failure none of the new files is left, or *err says which
// stands still. False with *err naming the file whose step failed.
bool put_all_in_place(const std::vector<std::pair<mavpack::new_file*, std::string>>& files, std::string* err);

// A directory that a command writes its files into (--picture DIR, -o DIR):
// made when it is missing, as long as its parent exists. False with *err:
// "DIR: not a directory to write WHAT into" when the name is taken by
// something else, or why it cannot be made.
bool output_directory(const std::string& dir, const std::string& what, std::string* err);

}  // namespace mvlmap
