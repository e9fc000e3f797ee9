#include "replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "convert.hpp"
#include "debug.hpp"
#include "mavpack.hpp"

namespace {

// Where the last path component begins. The first separator kind found
// decides, "/" before "\" before ":", even when a later kind stands further
// right: names from other systems keep working the way they always did.
std::size_t component_start(const std::string& name) {
  for (char sep : {'/', '\\', ':'}) {
    std::size_t cut = name.rfind(sep);
    if (cut != std::string::npos) return cut + 1;
  }
  return 0;
}

// The directory that holds the file on this system, for syncing it.
std::string directory_of(const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

// The input's directory part followed by "MVL%05d.TMP" with the process id.
std::string get_tmp_file(const std::string& name) {
  char leaf[32];
  std::snprintf(leaf, sizeof leaf, "MVL%05d.TMP", static_cast<int>(::getpid()));
  return name.substr(0, component_start(name)) + leaf;
}

// The input name from the first "." of its last component replaced by
// ".bak", or ".bak" appended.
std::string get_bak_file(const std::string& name) {
  std::size_t dot = name.find('.', component_start(name));
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".bak";
}

bool same_file(const struct stat& a, const std::string& path) {
  struct stat b {};
  return ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The temporary file being written, for the signal handler: a copy of its
// name in memory that the handler may read, and its identity, so that only
// the file this run created is ever removed.
struct {
  char* volatile name = nullptr;
  dev_t dev = 0;
  ino_t ino = 0;
} pending_tmp;

const int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP};

void on_fatal_signal(int sig) {
  const char* name = pending_tmp.name;
  struct stat st {};
  if (name != nullptr && ::lstat(name, &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_dev == pending_tmp.dev && st.st_ino == pending_tmp.ino)
    ::unlink(name);
  // End with the signal's own status.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void forget_tmp_file() {
  char* name = pending_tmp.name;
  pending_tmp.name = nullptr;
  delete[] name;
}

void remember_tmp_file(const std::string& name, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  char* copy = new (std::nothrow) char[name.size() + 1];
  if (copy == nullptr) return;
  std::memcpy(copy, name.c_str(), name.size() + 1);
  forget_tmp_file();
  pending_tmp.dev = st.st_dev;
  pending_tmp.ino = st.st_ino;
  pending_tmp.name = copy;
}

// Holds off the fatal signals while the two renames run, so that an
// interrupted run never leaves the input moved away without its successor.
class signals_held {
 public:
  signals_held() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : fatal_signals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~signals_held() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t old_;
};

filehdr_ptr create_mvl_file(const std::string& outname) {
  // A leftover from an earlier failed run goes first; then the file is made
  // exclusively, so nothing planted at that name is followed or truncated.
  if (sys_unlink(outname.c_str()) != 0 && errno != ENOENT) {
    debug(3, "Could not create temp file");
    return nullptr;
  }
  std::unique_ptr<file_stream> stream = file_stream::create_new(outname, 0600);
  if (!stream) {
    debug(3, "Could not create temp file");
    return nullptr;
  }
  remember_tmp_file(outname, stream->fd());
  filehdr_ptr hdr = make_filehdr();
  if (!hdr) {
    stream.reset();
    sys_unlink(outname.c_str());
    forget_tmp_file();
    debug(4, "Sorry - out of memory");
    return nullptr;
  }
  if (!put_mvl_header(*hdr, *stream)) {
    stream.reset();
    sys_unlink(outname.c_str());
    forget_tmp_file();
    debug(3, "Failed to write header to temp file");
    return nullptr;
  }
  hdr->stream = std::move(stream);
  return hdr;
}

// Makes the finished temporary file durable and gives it the input's
// permission bits; nothing may be renamed before this has succeeded.
bool finish_tmp_file(filehdr& out, const struct stat& in_st) {
  file_stream& s = *out.stream;
  if (::fchmod(s.fd(), in_st.st_mode & 07777) != 0) {
    debug(3, "Could not set the permissions of the temp file");
    return false;
  }
  if (!s.sync()) {
    debug(3, "Failed to write temp file to disk");
    return false;
  }
  if (!s.close()) {
    debug(3, "Failed to close temp file");
    return false;
  }
  return true;
}

void sync_directory(const std::string& name) {
  int fd = sys_open(directory_of(name).c_str(), O_RDONLY | O_DIRECTORY);
  bool ok = fd >= 0 && sys_fsync(fd) == 0;
  if (fd >= 0 && sys_close(fd) != 0) ok = false;
  // The file has been replaced already; this only warns that the new names
  // may not yet survive a crash.
  if (!ok) debug(3, "Could not sync the directory of %s", name.c_str());
}

bool rename_file(const std::string& newname) {
  std::string bakname = get_bak_file(newname);
  sys_unlink(bakname.c_str());
  if (sys_rename(newname.c_str(), bakname.c_str()) != 0) {
    debug(3, "Couldn't rename %s to %s", newname.c_str(), bakname.c_str());
    return false;
  }
  if (sys_rename(get_tmp_file(newname).c_str(), newname.c_str()) != 0) {
    debug(3, "Couldn't rename %s to %s", get_tmp_file(newname).c_str(), newname.c_str());
    // Put the input back under its own name rather than leave none there.
    sys_rename(bakname.c_str(), newname.c_str());
    return false;
  }
  sync_directory(newname);
  return true;
}

}  // namespace

void install_signal_handlers() {
  // A file-size limit must fail the write that hits it, not end the run.
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : fatal_signals) sigaddset(&sa.sa_mask, sig);
  for (int sig : fatal_signals) {
    struct sigaction old {};
    // A signal ignored by whoever started us stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

bool convert_file(filehdr& in_hdr, const std::string& infile) {
  if (all_planes_done(in_hdr, o_compress)) {
    debug(1, "File is already %scompressed, skipping it", o_compress ? "" : "de");
    return true;
  }
  // An input that its own backup or temporary name points at would be
  // removed or truncated below: refuse it before anything changes on disk.
  struct stat in_st {};
  if (sys_fstat(in_hdr.stream->fd(), &in_st) != 0) {
    debug(3, "Could not open file for input");
    return false;
  }
  // Offsets and sizes in a level file are 32-bit: the trailing data of a
  // larger file could not be carried over whole.
  if (static_cast<std::uint64_t>(in_st.st_size) > UINT32_MAX) {
    debug(3, "File is too large to convert");
    return false;
  }
  const std::string tmpname = get_tmp_file(infile);
  if (same_file(in_st, get_bak_file(infile))) {
    debug(3, "Couldn't rename %s to %s", infile.c_str(), get_bak_file(infile).c_str());
    return false;
  }
  if (same_file(in_st, tmpname)) {
    debug(3, "Could not create temp file");
    return false;
  }

  filehdr_ptr out_hdr = create_mvl_file(tmpname);
  if (!out_hdr) return false;
  bool res = process_levels(in_hdr, *out_hdr);
  if (res) {
    std::size_t n = strnlen(in_hdr.sig, sizeof in_hdr.sig);
    std::memcpy(out_hdr->sig, in_hdr.sig, n);
    out_hdr->version = in_hdr.version;
    res = update_mvl_header(*out_hdr->stream, *out_hdr) && finish_tmp_file(*out_hdr, in_st);
  }
  delete_filehdr(std::move(out_hdr));
  if (res) {
    signals_held held;  // the two renames happen as one step
    res = rename_file(infile);
  }
  // From here on an interruption leaves the temporary file alone: it has
  // become the input, or it is what a failure leaves behind.
  forget_tmp_file();
  return res;
}
