/*
 * Opens a level file under lock and replaces it with a newly written version. rewrite_level_file
 * makes a temporary file, writes a placeholder header, lets the caller's writer append the levels,
 * then writes the real header and swaps the files. The output stream starts in the tmp_file, moves
 * to the output header for the writing, and must be back before the commit.
 */
#include "level_replace.hpp"

#include <cstring>
#include <memory>
#include <new>

#include "messages.hpp"
#include "open_mvl.hpp"
#include "tmp_file.hpp"

locked_level_file::locked_level_file(std::string path, filehdr_ptr hdr)
    : path_(std::move(path)), hdr_(std::move(hdr)) {}
locked_level_file::~locked_level_file() = default;
locked_level_file::locked_level_file(locked_level_file&&) noexcept = default;
locked_level_file& locked_level_file::operator=(locked_level_file&&) noexcept = default;

const mvl_header& locked_level_file::header() const { return *hdr_; }

std::uint64_t locked_level_file::size() const { return hdr_->file_size; }
const filehdr& locked_header(const locked_level_file& in) { return *in.hdr_; }

// file stays empty when opening fails; special is filled in by open_mvl_file.
locked_opening open_locked_level_file(const std::string& path, const check_rules& rules, reporter& rep) {
  locked_opening res;
  filehdr_ptr hdr = open_mvl_file(path, true, rules, rep, &res.special);
  if (hdr) res.file.emplace(locked_level_file(path, std::move(hdr)));
  return res;
}

bool rewrite_level_file(locked_level_file& in, const level_writer& write, backup_registry& backups, reporter& rep,
                        const replace_options& options) {
  filehdr& in_hdr = *in.hdr_;
  const std::string& infile = in.path_;
  // Refused before any work: the new file could not take the input's place.
  if (!backup_possible(infile, in_hdr.opened, options.backup, backups, rep)) return false;
  std::unique_ptr<tmp_file> tmp = tmp_file::create(infile, in_hdr.opened, rep, options.naming);
  if (!tmp) return false;
  filehdr_ptr out_hdr = make_filehdr();
  if (!out_hdr) {
    say(rep, msg_level::out_of_memory, "%s", msg::out_of_memory);
    return false;
  }
  // Written through at once, so that a full disk shows here and not as a
  // failure of the first plane.
  if (!put_mvl_header(*out_hdr, tmp->stream()) || !tmp->stream().flush()) {
    report_stream_failure(tmp->stream(), tmp->name(), rep);
    say(rep, msg_level::error, "Failed to write header to temp file");
    return false;
  }
  // From here the writer reaches the new file through its header, just as it reads the input
  // through the input's.
  out_hdr->stream = tmp->release_stream();
  bool res = write(*out_hdr);
  if (res) {
    // The signature may fill its field without a closing zero, so the length is bounded by the
    // field.
    std::size_t n = strnlen(in_hdr.sig, sizeof in_hdr.sig);
    std::memcpy(out_hdr->sig, in_hdr.sig, n);
    out_hdr->version = in_hdr.version;
    // The header can be completed only now, because the writer has just set the plane starts and
    // lengths.
    res = update_mvl_header(*out_hdr->stream, *out_hdr) && out_hdr->stream->flush();
  }
  if (!res) {
    // The writer may have failed on either stream, so both are asked.
    report_stream_failure(*in_hdr.stream, infile, rep);
    report_stream_failure(*out_hdr->stream, tmp->name(), rep);
    return false;
  }
  // The temporary file takes its stream back before the header is deleted, as commit and replace
  // still work on that file.
  tmp->adopt_stream(std::move(out_hdr->stream));
  delete_filehdr(std::move(out_hdr));
  return tmp->commit(in_hdr.opened, rep) && tmp->replace(infile, in_hdr.opened, backups, rep, options.backup);
}
