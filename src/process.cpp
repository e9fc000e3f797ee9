#include "process.hpp"

#include <sys/stat.h>

#include <cstdio>

#include "replace.hpp"
#include "debug.hpp"
#include "mavpack.hpp"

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

}  // namespace

filehdr_ptr open_mvl_file(const std::string& infile, bool chk) {
  std::unique_ptr<file_stream> stream = file_stream::open_read(infile);
  struct stat st {};
  if (!stream || sys_stat(infile.c_str(), &st) != 0) {
    debug(3, "Could not open file for input");
    return nullptr;
  }
  filehdr_ptr hdr = get_mvl_header(*stream);
  if (!hdr) {
    debug(3, "Could not read MVL header from file");
    return nullptr;
  }
  hdr->stream = std::move(stream);
  hdr->file_size = static_cast<std::uint32_t>(st.st_size);
  if (!is_mvl_header(*hdr, chk)) {
    delete_filehdr(std::move(hdr));
    debug(3, "File does not appear to be a MAVORN level file");
    return nullptr;
  }
  return hdr;
}

bool desc_extra(filehdr& in) {
  std::uint32_t extra = in.file_size - last_mvl_byte(in);
  if (extra == 0) return true;
  if (extra > 0x800) extra = 0x800;
  unsigned char buffer[0x801];
  if (!in.stream->seek(last_mvl_byte(in)) || !in.stream->read_block(buffer, extra)) return false;
  std::fputs("\nExtra data after levels:\n", stdout);
  buffer[extra] = 0;
  if (is_printable(buffer))
    std::fwrite(buffer, 1, extra, stdout);
  else
    std::fputs("Is not printable text\n", stdout);
  return true;
}

bool process_file(const std::string& infile) {
  bool res = false;
  filehdr_ptr in_hdr = open_mvl_file(infile, o_compress || o_decompress);
  if (!in_hdr) return false;
  if (!o_compress && !o_decompress) {
    desc_mvl(*in_hdr);
    desc_extra(*in_hdr);
    res = true;
  } else {
    res = convert_file(*in_hdr, infile);
  }
  delete_filehdr(std::move(in_hdr));
  return res;
}

bool process_files(int argc, char** argv) {
  bool res = true;
  unsigned files_done = 0;
  unsigned files_good = 0;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    ++files_done;
    std::printf("\nStarting file %u : %s\n\n", files_done, argv[i]);
    if (process_file(argv[i])) {
      ++files_good;
    } else {
      debug(3, "File Processing failed");
      res = false;
    }
  }
  std::printf("\nFiles processed : %u, Successful : %u\n\n", files_done, files_good);
  return res;
}
