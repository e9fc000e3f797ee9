// A small buffered binary file stream over POSIX descriptors, with the
// operations the level-file code needs: byte and block I/O, seek, position,
// flush, fsync and a sticky error flag that the end of the file never sets.
//
// All system calls of the tool go through the sys_* wrappers below, so tests
// can make any one of them fail on purpose (see set_io_fault_hook).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum class io_op { open, read, write, seek, fsync, close, stat, remove, rename };

// Called before every system call; returning true makes that call fail with
// EIO instead of running. Only tests install one.
using io_fault_hook = bool (*)(io_op);
void set_io_fault_hook(io_fault_hook hook);

int sys_open(const char* path, int flags, mode_t mode = 0);
ssize_t sys_read(int fd, void* buf, std::size_t n);
ssize_t sys_write(int fd, const void* buf, std::size_t n);
off_t sys_lseek(int fd, off_t offset, int whence);
int sys_fsync(int fd);
int sys_close(int fd);
int sys_stat(const char* path, struct stat* st);
int sys_fstat(int fd, struct stat* st);
int sys_unlink(const char* path);
int sys_rename(const char* from, const char* to);

class file_stream {
 public:
  enum class mode { read, write };

  // Opens an existing file for reading; null when it cannot be opened.
  static std::unique_ptr<file_stream> open_read(const std::string& path);
  // Creates a new file for writing with O_EXCL, so an existing file or a
  // planted symbolic link is never followed or truncated.
  static std::unique_ptr<file_stream> create_new(const std::string& path, mode_t perms);

  ~file_stream();  // closes without reporting; call close() to see the result
  file_stream(const file_stream&) = delete;
  file_stream& operator=(const file_stream&) = delete;

  int get_byte();                   // 0..255, or -1 at the end or after an error
  void put_byte(std::uint8_t b);    // failure shows in error()
  // Whole-block transfers: true only when every byte moved.
  bool read_block(void* buf, std::size_t n);
  bool write_block(const void* buf, std::size_t n);
  bool seek(std::uint64_t offset);  // from the start of the file
  std::uint64_t tell() const;
  bool flush();
  bool sync();                      // flush, then fsync
  bool close();                     // flush and close; false if either failed
  bool error() const { return error_; }
  int fd() const { return fd_; }

 private:
  file_stream(int fd, mode m, std::unique_ptr<std::uint8_t[]> buf);
  bool fill();
  bool drain();

  int fd_;
  mode mode_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t pos_ = 0;             // next byte in buf_
  std::size_t len_ = 0;             // valid bytes in buf_ (read mode)
  std::uint64_t file_pos_ = 0;      // file offset of buf_[0]
  bool error_ = false;
  bool eof_ = false;
};
