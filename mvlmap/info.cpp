/*
 * Prints one JSON document a line on standard output for the level files it is given. A path is
 * opened, its header, used levels, planes and failed checks are collected into an ordered
 * document, and that is dumped to text and cleared of raw control characters before it is written.
 * A file that cannot be opened gets a line too, with its error, and the run goes on to the next.
 * Paths, names and signatures appear both as text and as hex, because the text form may lose
 * bytes.
 */
#include "info.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "selection.hpp"

namespace {

// The dump escapes C0 controls only; DEL and U+0080..U+009F (C2 80..C2 9F
// in the dump's UTF-8, where C2 is never a continuation byte) get \u
// escapes too, so that no line carries a byte that drives a terminal.
std::string without_raw_controls(const std::string& dumped) {
  std::string out;
  out.reserve(dumped.size());
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const auto c = static_cast<unsigned char>(dumped[i]);
    // At the last byte next is 0, which the C2 test does not accept, so a lone C2 there is copied
    // as it is.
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


int run_info(const std::vector<std::string>& files) {
  int status = 0;
  for (const std::string& path : files) {
    null_reporter quiet;  // the error names the failed call's effect already
    const level_file_opening opened = open_level_file(path, quiet);
    if (!opened.file) {
      print_json_line({{"file", path}, {"file_hex", hex_bytes(path.data(), path.size())}, {"error", opened.error}});
      report(path + ": " + opened.error);
      status = 1;
      continue;
    }
    print_json_line(describe_level_file(*opened.file));
  }
  // Output is buffered, so a failed write may show only at this flush; it makes the status 1 even
  // when every file could be read.
  if (std::fflush(stdout) != 0) {
    report("standard output: write error");
    status = 1;
  }
  return status;
}

}  // namespace

// The control escapes are put in after the dump, which would double their backslashes if they came
// before it.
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

nlohmann::ordered_json describe_level_file(const level_file& file) {
  using json = nlohmann::ordered_json;
  const mvl_header& hdr = file.header();
  json levels = json::array();
  for (int lvl : file.used_levels()) {
    const MVLMAP& m = hdr.levels[lvl];
    json planes = json::array();
    for (int p = 0; p < num_planes; ++p) {
      // nlohmann turns a list of pairs that each begin with a string into an object. A plane
      // counts as compressed when its stored length is other than raw_plane_size.
      planes.push_back({{"plane", p},
                        {"letter", std::string(1, plane_letter(p))},
                        {"start", m.planestart[p]},
                        {"length", m.planelength[p]},
                        {"compressed", m.planelength[p] != raw_plane_size}});
    }
    levels.push_back({{"slot", lvl},
                      {"name", level_name(m)},
                      {"name_hex", hex_bytes(m.Name, sizeof m.Name)},
                      {"used", m.used},
                      {"crc", m.CRC},
                      {"rlew_tag", m.RLEWtag},
                      {"specials", m.MapSpecials},
                      {"compressed", is_compressed(hdr, lvl)},
                      {"planes", std::move(planes)}});
  }
  json problems = json::array();
  for (const plane_failure& f : file.failures())
    problems.push_back({{"level", f.level},
                        {"plane", f.plane},
                        {"check", plane_check_id(f.check)},
                        {"problem", plane_problem_text(f.check)}});
  const byte_extent trailing = file.trailing();
  // The signature is built with an explicit length, so it needs no terminating null, and a null
  // inside it is kept.
  return {{"file", file.path()},
          {"file_hex", hex_bytes(file.path().data(), file.path().size())},
          {"size", file.size()},
          {"signature", std::string(hdr.sig, sizeof hdr.sig)},
          {"signature_hex", hex_bytes(hdr.sig, sizeof hdr.sig)},
          {"version", hdr.version},
          {"levels", std::move(levels)},
          {"trailing", {{"offset", trailing.offset}, {"length", trailing.length}}},
          {"problems", std::move(problems)}};
}

subcommand info_command() {
  return {"info", "Describe level files as JSON, one document a line", [](CLI::App& sub) -> command_run {
            auto files = std::make_shared<std::vector<std::string>>();
            sub.add_option("FILE", *files, "Level files")->required();
            return [files] { return run_info(*files); };
          }};
}
