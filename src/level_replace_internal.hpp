// Rewriting a level file in its own place: the sequence a conversion and an
// edit share. The locked file itself is public.
#pragma once

#include <functional>
#include <string>

#include "mavpack/level_replace.hpp"
#include "mvlfiles_internal.hpp"
#include "level_file_internal.hpp"
#include "mavpack/report.hpp"
#include "replace_file.hpp"

namespace mavpack {

struct MAVPACK_HIDDEN locked_level_file::impl {
  level_file file;  // the reader over the locked stream, its path the name given
  // The path made absolute at the opening when it was relative (the path
  // itself when the directory has no name to give).
  std::string where;

  static locked_level_file make(std::string path, std::string where, filehdr_ptr hdr);
  static impl& of(locked_level_file& f) { return *f.impl_; }
};

// The header of the locked file with the stream the writers read the stored
// planes from.
const filehdr& locked_header(const locked_level_file& in);

// Writes the levels of a new version of the locked file onto the end of
// out's stream, filling out's records.
using level_writer = std::function<bool(filehdr& out)>;

// Makes the new file beside the input with a header placeholder written
// through, lets `write` add the levels, completes the header, then commits
// the file and puts it in the input's place, the old file kept as
// options.backup says (by default as ".bak"), and recorded in `backups`.
// On failure the input is as it was and no temporary file is left.
bool rewrite_level_file(locked_level_file& in, const level_writer& write, backup_registry& backups, reporter& rep,
                        const replace_options& options = {});

}  // namespace mavpack
