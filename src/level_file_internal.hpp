// The read-only level file's own side: the header record it is read into.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "mavpack/level_file.hpp"
#include "mvlfiles_internal.hpp"

namespace mavpack {

struct MAVPACK_HIDDEN level_file::impl {
  std::string path;
  filehdr_ptr hdr;
  std::vector<check_failure> failures;
  // After a fork the child shares the stream's offset and the lock with
  // the opener: only the opener may use them.
  pid_t opener = 0;

  // A level_file of an opened header, its failures found.
  static level_file make(std::string path, filehdr_ptr hdr);
  static filehdr& header_of(level_file& f) { return *f.impl_->hdr; }
  static const filehdr& header_of(const level_file& f) { return *f.impl_->hdr; }
};

// Where the trailing data of a file of file_size bytes stands, as `from`
// (mvlfiles_internal.hpp) says. Empty when the file ends before it.
byte_extent trailing_extent(const mvl_header& hdr, std::uint64_t file_size,
                            trailing_from from = trailing_from::past_header);

}  // namespace mavpack
