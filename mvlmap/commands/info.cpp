#include "commands/info.hpp"

#include "commands/commands.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "mavpack/level_name.hpp"
#include "support/library_reporter.hpp"
#include "support/selection.hpp"

using namespace mavpack;
using namespace fact_words;

namespace mvlmap {

namespace {

// The dump escapes C0 controls only; DEL and U+0080..U+009F (C2 80..C2 9F
// in the dump's UTF-8, where C2 is never a continuation byte) get \u
// escapes too, so that no line carries a byte that drives a terminal.
std::string without_raw_controls(const std::string& dumped) {
  std::string out;
  out.reserve(dumped.size());
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const auto c = static_cast<unsigned char>(dumped[i]);
    const auto next = i + 1 < dumped.size() ? static_cast<unsigned char>(dumped[i + 1]) : 0;
    unsigned code = 0;
    if (c == 0x7F) {
      code = c;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      code = next;
      ++i;
    } else {
      out += dumped[i];
      continue;
    }
    char esc[8];
    std::snprintf(esc, sizeof esc, "\\u%04x", code);
    out += esc;
  }
  return out;
}

// JSON documents, one a line, written as they go rather than built as a
// tree first: the same bytes nlohmann's compact dump gives, for a fraction
// of the time. Keys are our own ASCII names and need no escaping. Lines
// gather in one buffer that goes to the sink in large writes (line by line
// when it asks for that).
class json_writer {
 public:
  explicit json_writer(info_sink& out) : out_(out), line_by_line_(out.line_by_line()) {}
  ~json_writer() { delete[] buf_; }
  json_writer(const json_writer&) = delete;
  json_writer& operator=(const json_writer&) = delete;

  json_writer& begin_object() { return open('{'); }
  json_writer& end_object() { return close('}'); }
  json_writer& begin_array() { return open('['); }
  json_writer& end_array() { return close(']'); }
  json_writer& key(std::string_view k) {
    char* o = room(k.size() + 4);
    if (comma_) *o++ = ',';
    *o++ = '"';
    o = std::copy(k.begin(), k.end(), o);
    *o++ = '"';
    *o++ = ':';
    len_ = static_cast<std::size_t>(o - buf_);
    comma_ = false;
    return *this;
  }
  json_writer& number(std::int64_t v) {
    char* o = room(24);
    if (comma_) *o++ = ',';
    len_ = static_cast<std::size_t>(std::to_chars(o, o + 22, v).ptr - buf_);
    comma_ = true;
    return *this;
  }
  json_writer& flag(bool v) { return raw(v ? std::string_view("true") : std::string_view("false")); }
  // Text as the dump writes it: bytes that are no UTF-8 (names,
  // signatures) become U+FFFD, and control bytes are escaped.
  json_writer& text(std::string_view v) {
    if (std::all_of(v.begin(), v.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; })) {
      char* o = room(v.size() + 3);
      if (comma_) *o++ = ',';
      *o++ = '"';
      o = std::copy(v.begin(), v.end(), o);
      *o++ = '"';
      len_ = static_cast<std::size_t>(o - buf_);
      comma_ = true;
      return *this;
    }
    return raw(without_raw_controls(
        nlohmann::json(std::string(v)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  }
  // Bytes as lower-case hexadecimal digits, straight into the buffer: a
  // file's document holds about a hundred of them.
  json_writer& hex(const void* data, std::size_t n) {
    char* o = room(2 * n + 3);
    if (comma_) *o++ = ',';
    *o++ = '"';
    o = hex_digits(data, n, o);
    *o++ = '"';
    len_ = static_cast<std::size_t>(o - buf_);
    comma_ = true;
    return *this;
  }

  json_writer& member(std::string_view k, std::int64_t v) { return key(k).number(v); }
  json_writer& member(std::string_view k, std::string_view v) { return key(k).text(v); }

  // Ends the line; it goes out with the lines after it once they fill the
  // buffer, or at once to a terminal.
  void end_line() {
    *room(1) = '\n';
    ++len_;
    comma_ = false;
    if (line_by_line_ || len_ >= flush_size) flush();
  }
  // Writes the lines ended so far to the sink; false once it has refused
  // any.
  bool flush() {
    if (len_ > 0 && !out_.write(std::string_view(buf_, len_))) failed_ = true;
    len_ = 0;
    return !failed_;
  }

 private:
  static constexpr std::size_t flush_size = std::size_t{1} << 20;

  // At least n bytes free behind the text so far; where they begin.
  char* room(std::size_t n) {
    if (cap_ - len_ < n) {
      const std::size_t cap = std::max(2 * cap_, len_ + n + flush_size);
      char* bigger = new char[cap];
      std::copy(buf_, buf_ + len_, bigger);
      delete[] buf_;
      buf_ = bigger;
      cap_ = cap;
    }
    return buf_ + len_;
  }
  json_writer& raw(std::string_view v) {
    char* o = room(v.size() + 1);
    if (comma_) *o++ = ',';
    len_ = static_cast<std::size_t>(std::copy(v.begin(), v.end(), o) - buf_);
    comma_ = true;
    return *this;
  }
  json_writer& open(char c) {
    char* o = room(2);
    if (comma_) *o++ = ',';
    *o++ = c;
    len_ = static_cast<std::size_t>(o - buf_);
    comma_ = false;
    return *this;
  }
  json_writer& close(char c) {
    *room(1) = c;
    ++len_;
    comma_ = true;
    return *this;
  }

  info_sink& out_;
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  bool failed_ = false;
  std::size_t cap_ = 0;
  bool comma_ = false;
  bool line_by_line_;
};

// The document of an open file: header, used levels, trailing data and the
// problems of the sanity checks.
void describe_level_file(const level_file& file, json_writer& j) {
  const mvl_header& hdr = file.header();
  j.begin_object()
      .member("file", file.path())
      .key("file_hex")
      .hex(file.path().data(), file.path().size())
      .member("size", static_cast<std::int64_t>(file.size()))
      .member("signature", std::string_view(hdr.sig, sizeof hdr.sig))
      .key("signature_hex")
      .hex(hdr.sig, sizeof hdr.sig)
      .member("version", hdr.version)
      .key("levels")
      .begin_array();
  for (int lvl : file.used_levels()) {
    const MVLMAP& m = hdr.levels[lvl];
    j.begin_object()
        .member("slot", lvl)
        .member("name", level_name_utf8(m))
        .key("name_hex")
        .hex(m.Name, sizeof m.Name)
        .member("used", m.used)
        .member("crc", m.CRC)
        .member("rlew_tag", m.RLEWtag)
        .member("specials", m.MapSpecials)
        .key("compressed")
        .flag(is_compressed(hdr, lvl))
        .key("planes")
        .begin_array();
    for (int p = 0; p < num_planes; ++p) {
      const char letter = plane_letter(p);
      j.begin_object()
          .member("plane", p)
          .member("letter", std::string_view(&letter, 1))
          .member("start", m.planestart[p])
          .member("length", m.planelength[p])
          .key("compressed")
          .flag(!plane_stored_raw(m, p))
          .end_object();
    }
    j.end_array().end_object();
  }
  j.end_array();
  const byte_extent trailing = file.trailing();
  j.key("trailing")
      .begin_object()
      .member("offset", static_cast<std::int64_t>(trailing.offset))
      .member("length", static_cast<std::int64_t>(trailing.length))
      .end_object();
  j.key("problems").begin_array();
  for (const check_failure& f : file.failures())
    j.begin_object()
        .member("level", f.level)
        .member("plane", f.plane)
        .member("check", plane_check_id(f.check))
        .member("problem", check_words(f.check))
        .end_object();
  j.end_array().end_object();
}

// Standard output, written through at each piece so that a message on
// standard error comes after the lines before it.
class stdout_sink final : public info_sink {
 public:
  bool write(std::string_view lines) override {
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  }
  void message(const std::string& line) override { report(line); }
  bool line_by_line() const override { return terminal_; }

 private:
  bool terminal_ = ::isatty(STDOUT_FILENO) == 1;
};

int run_info(const info_request& r) {
  stdout_sink out;
  const info_result result = describe_files(r, out);
  if (result.write_failed || std::ferror(stdout) != 0) report("standard output: write error");
  return result.ok() && std::ferror(stdout) == 0 ? 0 : 1;
}

}  // namespace

bool info_result::ok() const {
  return !write_failed && std::all_of(files.begin(), files.end(), [](const info_file& f) { return f.ok; });
}

info_result describe_files(const info_request& r, info_sink& out) {
  info_result result;
  json_writer line(out);
  for (const std::string& path : r.files) {
    null_reporter quiet;  // the error names the failed call's effect already
    const level_file_opening opened = open_level_file(path, quiet);
    if (!opened.file) {
      const std::string why = opening_words(opened);
      line.begin_object().member("file", path).key("file_hex").hex(path.data(), path.size());
      line.member("error", why).end_object().end_line();
      line.flush();  // the lines before the message come before it
      out.message(path + ": " + why);
      result.files.push_back({path, false, why});
      continue;
    }
    describe_level_file(*opened.file, line);
    line.end_line();
    result.files.push_back({path, true, {}});
  }
  result.write_failed = !line.flush();
  return result;
}

std::string json_line(const nlohmann::ordered_json& doc) {
  // Bytes that are no UTF-8 (names, signatures) become U+FFFD in the text
  // fields; the _hex fields keep them exactly.
  return without_raw_controls(doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void print_json_line(const nlohmann::ordered_json& doc) {
  const std::string line = json_line(doc);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

subcommand info_command() {
  return {"info", "Describe level files as JSON, one document a line", [](CLI::App& sub) -> command_run {
            auto r = std::make_shared<info_request>();
            sub.add_option("FILE", r->files, "Level files")->required();
            return [r] { return run_info(*r); };
          }};
}

}  // namespace mvlmap
