#include "process.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "convert.hpp"
#include "debug.hpp"
#include "level_replace.hpp"
#include "mavpack.hpp"
#include "tmp_file.hpp"

namespace {

// Printable ASCII and white space, plus 0x80..0x90; a NUL ends the text.
bool is_printable(const unsigned char* str) {
  for (; *str != 0; ++str) {
    unsigned c = *str;
    bool ok = (c >= 0x20 && c <= 0x7E) || (c >= 0x09 && c <= 0x0D) || (c >= 0x80 && c <= 0x90);
    if (!ok) return false;
  }
  return true;
}

// The preview shows at most this much of the trailing data.
constexpr std::size_t preview_size = 2048;

// Offsets in a level file are 32-bit: the trailing data of a larger file
// could not be carried over whole.
constexpr std::uint64_t max_convertible_size = UINT32_MAX;

}  // namespace

filehdr_ptr open_mvl_file(const std::string& infile, bool chk, const char** special) {
  open_failure why;
  std::unique_ptr<file_stream> stream = file_stream::open_read(infile, &why);
  if (special != nullptr) *special = why.special;
  if (!stream) {
    if (why.special != nullptr)
      debug(0, "open %s: Not a regular file (%s)", shown(infile).c_str(), why.special);
    else
      debug_failure(why.call, infile, why.err);
    debug(3, "Could not open file for input");
    return nullptr;
  }
  // A conversion holds the input's lock from here to its replacement, and
  // takes the size from the same moment as the identity it checks at the end.
  file_identity opened;
  if (chk) {
    if (!lock_input(*stream, infile, opened)) return nullptr;
  } else {
    struct stat st {};
    if (sys_stat(infile.c_str(), &st) != 0) {
      debug_failure("stat", infile, errno);
      debug(3, "Could not open file for input");
      return nullptr;
    }
    opened.size = static_cast<std::uint64_t>(st.st_size);
  }
  if (chk && opened.size > max_convertible_size) {
    debug(3, "File is too large to convert");
    return nullptr;
  }
  filehdr_ptr hdr = get_mvl_header(*stream);
  if (!hdr) {
    report_stream_failure(*stream, infile);
    debug(3, "Could not read MVL header from file");
    return nullptr;
  }
  hdr->stream = std::move(stream);
  hdr->file_size = opened.size;
  hdr->opened = opened;
  if (!is_mvl_header(*hdr, chk)) {
    delete_filehdr(std::move(hdr));
    debug(3, "File does not appear to be a MAVORN level file");
    return nullptr;
  }
  return hdr;
}

bool desc_extra(filehdr& in) {
  std::uint64_t extra = in.file_size - last_mvl_byte(in);
  if (extra == 0) return true;
  if (extra > preview_size) extra = preview_size;
  // One byte more for the NUL that ends is_printable's look; a NUL inside
  // the data ends it earlier, and what follows is shown unchecked.
  unsigned char buffer[preview_size + 1];
  if (!in.stream->seek(last_mvl_byte(in)) || !in.stream->read_block(buffer, extra)) return false;
  std::fputs("\nExtra data after levels:\n", stdout);
  buffer[extra] = 0;
  if (is_printable(buffer)) {
    const std::string text = shown(std::string_view(reinterpret_cast<const char*>(buffer), extra));
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    std::fputs("Is not printable text\n", stdout);
  }
  return true;
}

bool convert_file(locked_level_file& in) {
  if (all_planes_done(in.header(), o_compress)) {
    debug(1, "File is already %scompressed, skipping it", o_compress ? "" : "de");
    return true;
  }
  return rewrite_level_file(in, [&in](filehdr& out) { return process_levels(in.header(), out); });
}

bool process_file(const std::string& infile) {
  if (o_compress || o_decompress) {
    null_reporter quiet;
    locked_opening in = open_locked_level_file(infile, quiet);
    return in.file && convert_file(*in.file);
  }
  filehdr_ptr in_hdr = open_mvl_file(infile, false);
  if (!in_hdr) return false;
  desc_mvl(*in_hdr);
  desc_extra(*in_hdr);
  return true;
}

bool process_files(int argc, char** argv) {
  bool res = true;
  unsigned files_done = 0;
  unsigned files_good = 0;
  forget_own_backups();
  for (int i = 1; i < argc; ++i) {
    if (i == options_end || (i < options_end && argv[i][0] == '-')) continue;
    ++files_done;
    std::printf("\nStarting file %u : %s\n\n", files_done, shown(argv[i]).c_str());
    // A run that is killed still leaves a log up to the file in progress.
    std::fflush(stdout);
    if (process_file(argv[i])) {
      ++files_good;
    } else {
      debug(3, "File Processing failed");
      res = false;
    }
    std::fflush(stdout);
  }
  std::printf("\nFiles processed : %u, Successful : %u\n\n", files_done, files_good);
  return res;
}
