// Rewriting a level file in its own place: the file locked for it, and the
// sequence a conversion and an edit share.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "mvlfiles.hpp"
#include "report.hpp"
#include "tmp_file.hpp"

struct locked_opening;

// A level file opened with its lock and the strict checks, held until it is
// dropped; only open_locked_level_file makes one, so a rewrite cannot start
// from a file that was opened any other way.
class locked_level_file {
 public:
  const std::string& path() const { return path_; }
  // The header with the stream the writers read the stored planes from.
  const filehdr& header() const { return *hdr_; }

 private:
  friend locked_opening open_locked_level_file(const std::string& path, const check_rules& rules, reporter& rep);
  friend bool rewrite_level_file(locked_level_file& in, const std::function<bool(filehdr& out)>& write,
                                 backup_registry& backups, reporter& rep, const replace_options& options);
  locked_level_file(std::string path, filehdr_ptr hdr) : path_(std::move(path)), hdr_(std::move(hdr)) {}
  std::string path_;
  filehdr_ptr hdr_;
};

struct locked_opening {
  std::optional<locked_level_file> file;
  // When the path is a FIFO, device or socket: what it is, so that a caller
  // can word its own message.
  const char* special = nullptr;
};

// Opens path for a rewrite: its lock taken, its size within what a level
// file's offsets reach, the strict checks passed under `rules`. No file
// after the reason has been reported.
locked_opening open_locked_level_file(const std::string& path, const check_rules& rules, reporter& rep);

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
