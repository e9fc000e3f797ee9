#include "level_replace_internal.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "level_file_internal.hpp"
#include "messages.hpp"
#include "open_mvl.hpp"
#include "replace_file.hpp"

namespace mavpack {

namespace {

// A relative name with the directory it was relative to, so that a later
// change of directory does not send the replacement elsewhere. The name
// itself when the directory has no name to give (it was removed).
std::string absolute_name(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::string dir;
  if (sys_getcwd(&dir) != 0 || dir.empty() || dir[0] != '/') return path;
  if (dir.back() != '/') dir += '/';
  return dir + path;
}

// Links within links are followed this far, as the system itself does.
constexpr int max_link_hops = 40;

// The name of the file `name` leads to: every symbolic link in its last
// component followed, a relative one from the link's own directory, so
// that the new file and the backup stand beside the file itself. False
// after reporting the call that failed.
bool file_named_by(std::string name, std::string* out, reporter& rep) {
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (sys_lstat(name.c_str(), &st) != 0) {
      say_failure(rep, "lstat", name, errno);
      return false;
    }
    if (!S_ISLNK(st.st_mode)) break;
    std::string to;
    int err = 0;
    if (hops == max_link_hops)
      err = ELOOP;
    else if (sys_readlink(name.c_str(), &to) != 0)
      err = errno;
    else if (to.empty())
      err = ENOENT;
    if (err != 0) {
      say_failure(rep, "readlink", name, err);
      return false;
    }
    const std::size_t slash = name.rfind('/');
    name = to[0] == '/' || slash == std::string::npos ? to : name.substr(0, slash + 1) + to;
  }
  *out = std::move(name);
  return true;
}

// The caller's reporter, with the names the replacement works with said as
// the caller gave them: `prefix` (the directory a relative name was made
// absolute with) dropped where a name begins.
class names_as_given final : public reporter {
 public:
  names_as_given(reporter& to, std::string prefix) : to_(to), prefix_(std::move(prefix)) {}
  void report(const event& e) override {
    if (prefix_.empty()) return to_.report(e);
    event shown = e;
    shown.path = given(e.path);
    shown.to = given(e.to);
    to_.report(shown);
  }
  bool wants(event_kind kind) const override { return to_.wants(kind); }

 private:
  std::string given(const std::string& path) const {
    if (path.compare(0, prefix_.size(), prefix_) == 0) return path.substr(prefix_.size());
    if (path.size() + 1 == prefix_.size() && prefix_.compare(0, path.size(), path) == 0) return ".";
    return path;
  }
  reporter& to_;
  std::string prefix_;
};

// Events kept back until the caller knows whether they are the reason.
class held_events final : public reporter {
 public:
  explicit held_events(reporter& to) : to_(to) {}
  void report(const event& e) override { held_.push_back(e); }
  bool wants(event_kind kind) const override { return to_.wants(kind); }
  void pass_on() {
    for (const event& e : held_) to_.report(e);
  }

 private:
  reporter& to_;
  std::vector<event> held_;
};

// Writes the new file through tmp: a header placeholder written through,
// the levels, then the header completed, and its stream back in tmp.
bool write_new_file(new_file& tmp, const filehdr& in_hdr, const std::string& infile, const level_writer& write,
                    reporter& rep) {
  filehdr_ptr out_hdr = make_filehdr();
  if (!out_hdr) {
    say(rep, event_kind::out_of_memory);
    return false;
  }
  // Written through at once, so that a full disk shows here and not as a
  // failure of the first plane.
  if (!put_mvl_header(*out_hdr, stream_of(tmp)) || !stream_of(tmp).flush()) {
    report_stream_failure(stream_of(tmp), tmp.name(), rep);
    say_about(rep, event_kind::header_write_failed, tmp.name());
    return false;
  }
  out_hdr->stream = release_stream(tmp);
  bool res = write(*out_hdr);
  if (res) {
    std::size_t n = strnlen(in_hdr.sig, sizeof in_hdr.sig);
    std::memcpy(out_hdr->sig, in_hdr.sig, n);
    out_hdr->version = in_hdr.version;
    res = update_mvl_header(*out_hdr->stream, *out_hdr) && out_hdr->stream->flush();
  }
  if (!res) {
    report_stream_failure(*in_hdr.stream, infile, rep);
    report_stream_failure(*out_hdr->stream, tmp.name(), rep);
    return false;
  }
  adopt_stream(tmp, std::move(out_hdr->stream));
  delete_filehdr(std::move(out_hdr));
  return true;
}

}  // namespace

locked_level_file locked_level_file::impl::make(std::string path, std::string where, filehdr_ptr hdr) {
  return locked_level_file(
      std::unique_ptr<impl>(new impl{level_file::impl::make(std::move(path), std::move(hdr)), std::move(where)}));
}

locked_level_file::locked_level_file(std::unique_ptr<impl> i) : impl_(std::move(i)) {}
locked_level_file::~locked_level_file() = default;
locked_level_file::locked_level_file(locked_level_file&&) noexcept = default;
locked_level_file& locked_level_file::operator=(locked_level_file&&) noexcept = default;

const std::string& locked_level_file::path() const { return impl_->file.path(); }
const mvl_header& locked_level_file::header() const { return impl_->file.header(); }
std::uint64_t locked_level_file::size() const { return impl_->file.size(); }
level_file& locked_level_file::reading() { return impl_->file; }
const level_file& locked_level_file::reading() const { return impl_->file; }

const filehdr& locked_header(const locked_level_file& in) { return level_file::impl::header_of(in.reading()); }

locked_opening open_locked_level_file(const std::string& path, const check_rules& rules, reporter& rep,
                                      replace_target target) {
  locked_opening res;
  // Before the opening: the directory the name is relative to is the one
  // it was opened in.
  std::string where = target == replace_target::file_opened ? absolute_name(path) : path;
  filehdr_ptr hdr = open_mvl_file(path, true, rules, rep, &res);
  if (hdr) res.file.emplace(locked_level_file::impl::make(path, std::move(where), std::move(hdr)));
  return res;
}

bool same_file(const level_file& reading, const locked_level_file& locked) {
  const file_identity& a = level_file::impl::header_of(reading).opened;
  const file_identity& b = locked_header(locked).opened;
  return a.dev == b.dev && a.ino == b.ino;
}

bool rewrite_level_file(locked_level_file& in, const level_writer& write, backup_registry& backups,
                        reporter& caller_rep, const replace_options& options) {
  // The lock and the stream's position are the opener's, not a fork's.
  if (!in.opened_in_this_process()) {
    say_about(caller_rep, event_kind::opened_elsewhere, in.path());
    return false;
  }
  locked_level_file::impl& held = locked_level_file::impl::of(in);
  filehdr& in_hdr = level_file::impl::header_of(held.file);
  const std::string& where = held.where;
  std::string infile = in.path();
  std::string prefix;
  if (options.target == replace_target::file_opened) {
    if (where != in.path()) prefix = where.substr(0, where.size() - in.path().size());
    names_as_given shown(caller_rep, prefix);
    if (!file_named_by(where, &infile, shown)) return false;
  }
  names_as_given rep(caller_rep, prefix);
  // Refused before any work: the new file could not take the input's place.
  // What the backup name holds tells nothing when the input is no longer the
  // file opened (another writer's backup of it, say): that is the reason then.
  held_events why(rep);
  if (!backup_possible(infile, in_hdr.opened, options.backup, backups, why)) {
    if (input_unchanged(infile, in_hdr.opened, rep)) why.pass_on();
    return false;
  }
  std::unique_ptr<new_file> tmp = create_replacement(infile, in_hdr.opened, rep, options.naming);
  if (!tmp) return false;
  if (write_new_file(*tmp, in_hdr, infile, write, rep) && commit_replacement(*tmp, in_hdr.opened, rep) &&
      replace_input(*tmp, infile, in_hdr.opened, backups, rep, options.backup))
    return true;
  // Removed here rather than by its destructor, so that one that stays is said.
  discard_replacement(*tmp, rep);
  return false;
}

}  // namespace mavpack
