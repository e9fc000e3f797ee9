#include "open_mvl.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "messages.hpp"
#include "tmp_file.hpp"

namespace {

// Offsets in a level file are 32-bit: the trailing data of a larger file
// could not be carried over whole.
constexpr std::uint64_t max_convertible_size = UINT32_MAX;

}  // namespace

filehdr_ptr open_mvl_file(const std::string& infile, bool chk, const check_rules& rules, reporter& rep,
                          const char** special) {
  open_failure why;
  std::unique_ptr<file_stream> stream = file_stream::open_read(infile, &why);
  if (special != nullptr) *special = why.special;
  if (!stream) {
    if (why.special != nullptr)
      say(rep, msg_level::detail, "open %s: Not a regular file (%s)", infile.c_str(), why.special);
    else
      say_failure(rep, why.call, infile, why.err);
    say(rep, msg_level::error, "%s", msg::cannot_open);
    return nullptr;
  }
  // A conversion holds the input's lock from here to its replacement, and
  // takes the size from the same moment as the identity it checks at the end.
  file_identity opened;
  if (chk) {
    if (!lock_input(*stream, infile, opened, rep)) return nullptr;
  } else {
    struct stat st {};
    if (sys_stat(infile.c_str(), &st) != 0) {
      say_failure(rep, "stat", infile, errno);
      say(rep, msg_level::error, "%s", msg::cannot_open);
      return nullptr;
    }
    opened.size = static_cast<std::uint64_t>(st.st_size);
  }
  if (chk && opened.size > max_convertible_size) {
    say(rep, msg_level::error, "File is too large to convert");
    return nullptr;
  }
  filehdr_ptr hdr = get_mvl_header(*stream);
  if (!hdr) {
    report_stream_failure(*stream, infile, rep);
    say(rep, msg_level::error, "Could not read MVL header from file");
    return nullptr;
  }
  hdr->stream = std::move(stream);
  hdr->file_size = opened.size;
  hdr->opened = opened;
  if (!is_mvl_header(*hdr, chk, rules, rep)) {
    delete_filehdr(std::move(hdr));
    say(rep, msg_level::error, "File does not appear to be a MAVORN level file");
    return nullptr;
  }
  return hdr;
}
