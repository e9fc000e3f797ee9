// Level files on disk: the header record with the stream it was read from,
// its byte-exact reading and writing, and the strict checks. All numbers
// are little-endian and move one byte at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "mavpack/mvlfiles.hpp"
#include "mavpack/report.hpp"
#include "stream.hpp"

namespace mavpack {

// Where the trailing data starts: after the plane that starts last
// (last_mvl_byte), and with past_header never inside the header, so that a
// file without a used level has none but what follows its header. mavpack's
// conversion keeps the first rule (a file without a used level copies its
// header as trailing data); every other reader and writer the second.
enum class trailing_from { last_plane, past_header };

// A header read from a file, with the stream it came from.
struct filehdr : mvl_header {
  std::unique_ptr<file_stream> stream;  // owned; closed with the record
  std::uint64_t file_size;              // as the file system reports it, not cut to 32 bits
  file_identity opened;                 // the input as it stood when opened for conversion
};

// Owning pointer: destroying it closes the stream and frees the record.
using filehdr_ptr = std::unique_ptr<filehdr>;

// A record with every field zero, or null when memory is exhausted.
filehdr_ptr make_filehdr();
void delete_filehdr(filehdr_ptr oldone);

// Reads a header from the stream's position (offset 0). Null when the
// signature block is short, the version is not 257, a read error occurs or
// memory runs out. The end of the file inside the records is no failure.
filehdr_ptr get_mvl_header(file_stream& where);
bool put_mvl_header(const filehdr& hdr, file_stream& where);
bool update_mvl_header(file_stream& ofd, const filehdr& newhdr);

bool read_mvl_plane(file_stream& fd, std::uint8_t* buffer, std::uint32_t offset, std::uint32_t length);

// Sanity checks on every plane of every used level, each failure reported
// with its level and plane. Lenient (stringent false): problems are
// reported only. Strict: a problem fails the file, or with rules.junk drops
// the level.
bool is_mvl_header(filehdr& what, bool stringent, const check_rules& rules, reporter& rep);

}  // namespace mavpack
