// mvlmap info: one JSON document per level file, as a request and its
// result, which the tests call directly; the lines go out through a sink
// that the command gives standard output and standard error.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace mvlmap {

// doc as one line of mvlmap's JSON output (no newline): compact, bytes
// that are no UTF-8 as U+FFFD, and no byte that drives a terminal.
std::string json_line(const nlohmann::ordered_json& doc);
// json_line(doc) and a newline on standard output.
void print_json_line(const nlohmann::ordered_json& doc);

// Where info's output goes. The lines come in large pieces of whole lines
// (one line at a time when line_by_line()); a file's message comes after
// every line before it has been written, so that a stream of both keeps
// their order.
class info_sink {
 public:
  virtual ~info_sink() = default;
  // Whole lines, each ending in a newline; false when they could not be
  // written.
  virtual bool write(std::string_view lines) = 0;
  // The line that says why a file has no description, naming the file.
  virtual void message(const std::string& line) = 0;
  virtual bool line_by_line() const { return false; }
};

struct info_request {
  std::vector<std::string> files;
};

// What became of one file: described, or not and why (its line's "error").
struct info_file {
  std::string file;
  bool ok = false;
  std::string error;
};

struct info_result {
  std::vector<info_file> files;  // in the request's order
  bool write_failed = false;     // the sink refused some of the lines
  bool ok() const;
};

// One line a file: its description, or its name and why it has none.
info_result describe_files(const info_request& r, info_sink& out);

}  // namespace mvlmap
