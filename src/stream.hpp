// A small buffered binary file stream over POSIX descriptors, with the
// operations the level-file code needs: byte and block I/O, seek, position,
// flush, fsync and a sticky error flag that the end of the file never sets.
// A write stream writes at its own position (pwrite), so seeking it is free.
//
// Its system calls go through the seam of sys_calls.hpp.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "mavpack/files.hpp"
#include "mavpack/report.hpp"
#include "sys_calls.hpp"

namespace mavpack {

// io_failure, the first failed system call of a stream, is public (files.hpp).

// Why a file could not be opened for reading: the system call that failed
// and its errno, or what the file is instead of a regular file.
struct open_failure {
  const char* call = nullptr;
  int err = 0;
  special_file special = special_file::none;  // a FIFO, device or socket; then call is null
};

// What a file on disk is and how it stood at one moment: enough to see
// later whether a name still names it unchanged, and to give a successor
// the same permissions and owner.
struct file_identity {
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t size = 0;
  struct timespec mtime {};
  struct timespec ctime {};  // changes with any write, even one that puts mtime back
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  nlink_t links = 1;  // its names (hard links) when it was opened
};
file_identity identity_of(const struct stat& st);

// What a file that is neither a regular file nor a directory is; none for
// those two.
special_file special_file_kind(mode_t mode);

class file_stream {
 public:
  enum class mode { read, write };

  // What a read stream takes in at a time unless asked otherwise: enough for
  // the header in one read.
  static constexpr std::size_t default_read_ahead = 8 * 1024;

  // Opens an existing file for reading without waiting on it: a regular
  // file or a directory is opened, a FIFO, a device or a socket is refused
  // at once. Null when refused or when it cannot be opened, with the reason
  // in *why. Reads fill a buffer of read_ahead bytes (at least the default);
  // blocks larger than what is left in it bypass it.
  static std::unique_ptr<file_stream> open_read(const std::string& path, open_failure* why = nullptr,
                                                std::size_t read_ahead = default_read_ahead);
  // Creates a new file for writing with O_EXCL, so an existing file or a
  // planted symbolic link is never followed or truncated.
  static std::unique_ptr<file_stream> create_new(const std::string& path, mode_t perms);

  ~file_stream();  // closes without reporting; call close() to see the result
  file_stream(const file_stream&) = delete;
  file_stream& operator=(const file_stream&) = delete;

  // 0..255, or -1 at the end or after an error. Inline while the buffer
  // lasts: a header is read and written a byte at a time.
  int get_byte() { return pos_ < len_ ? buf_[pos_++] : get_byte_refilled(); }
  // Failure shows in error().
  void put_byte(std::uint8_t b) {
    if (mode_ == mode::write && !error_ && pos_ < size_)
      buf_[pos_++] = b;
    else
      put_byte_drained(b);
  }
  // Whole-block transfers: true only when every byte moved.
  bool read_block(void* buf, std::size_t n);
  bool write_block(const void* buf, std::size_t n);
  // Copies the next n bytes of `from` (a read stream) to this write
  // stream, in the kernel where it offers that, else in 1 MiB blocks through
  // both streams. True only when every byte moved; a failure of the
  // in-kernel copy counts as a failed write of this stream.
  bool copy_from(file_stream& from, std::uint64_t n);
  bool seek(std::uint64_t offset);  // from the start of the file
  std::uint64_t tell() const;
  bool flush();
  bool sync();   // flush, then fsync
  bool close();  // flush and close; false if either failed
  bool error() const { return error_; }
  int fd() const { return fd_; }
  // What a read stream's file was when it was opened.
  const file_identity& opened() const { return opened_; }
  // Why the stream's first failed system call failed; for reporting only.
  const io_failure& failure() const { return failure_; }

 private:
  file_stream(int fd, mode m, std::unique_ptr<std::uint8_t[]> buf, std::size_t size);
  bool fill();
  bool drain();
  int get_byte_refilled();
  void put_byte_drained(std::uint8_t b);
  void failed(io_op op);

  int fd_;
  mode mode_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t size_;            // bytes in buf_
  std::size_t pos_ = 0;         // next byte in buf_
  std::size_t len_ = 0;         // valid bytes in buf_ (read mode)
  std::uint64_t file_pos_ = 0;  // file offset of buf_[0]
  bool error_ = false;
  bool eof_ = false;
  io_failure failure_;
  file_identity opened_;
};

// The first failed system call of a stream, if it had one, as an event.
void report_stream_failure(const file_stream& s, const std::string& name, reporter& rep);

}  // namespace mavpack
