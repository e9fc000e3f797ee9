#include "info.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "selection.hpp"

namespace {

std::string hex_bytes(const char* data, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Stable names of the checks, for scripts that match on them.
const char* check_id(plane_check c) {
  switch (c) {
    case plane_check::odd_start: return "odd_start";
    case plane_check::odd_length: return "odd_length";
    case plane_check::too_long: return "too_long";
    case plane_check::zero_length: return "zero_length";
    case plane_check::past_eof: return "past_eof";
  }
  return "";
}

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

void print(const nlohmann::ordered_json& doc) {
  // Bytes that are no UTF-8 (names, signatures) become U+FFFD in the text
  // fields; the _hex fields keep them exactly.
  const std::string line =
      without_raw_controls(doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

int run_info(const std::vector<std::string>& files) {
  int status = 0;
  for (const std::string& path : files) {
    level_file file;
    std::string err;
    if (!open_level_file(path, &file, &err)) {
      const std::string prefix = path + ": ";
      print({{"file", path},
             {"file_hex", hex_bytes(path.data(), path.size())},
             {"error", err.compare(0, prefix.size(), prefix) == 0 ? err.substr(prefix.size()) : err}});
      report(err);
      status = 1;
      continue;
    }
    print(describe_level_file(file));
  }
  if (std::fflush(stdout) != 0) {
    report("standard output: write error");
    status = 1;
  }
  return status;
}

}  // namespace

nlohmann::ordered_json describe_level_file(const level_file& file) {
  using json = nlohmann::ordered_json;
  const filehdr& hdr = *file.hdr;
  json levels = json::array();
  json problems = json::array();
  for (int lvl = 0; lvl < max_levels; ++lvl) {
    const MVLMAP& m = hdr.levels[lvl];
    if (m.used == 0) continue;
    json planes = json::array();
    for (int p = 0; p < num_planes; ++p) {
      planes.push_back({{"plane", p},
                        {"letter", std::string(1, plane_letter(p))},
                        {"start", m.planestart[p]},
                        {"length", m.planelength[p]},
                        {"compressed", m.planelength[p] != raw_plane_size}});
      const unsigned failed = failed_plane_checks(m, p, file.size());
      for (int c = 0; c < num_plane_checks; ++c) {
        if ((failed & (1u << c)) == 0) continue;
        const auto check = static_cast<plane_check>(c);
        problems.push_back({{"level", lvl},
                            {"plane", p},
                            {"check", check_id(check)},
                            {"problem", plane_problem_text(check)}});
      }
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
  // A file that ends before its last plane has no trailing data.
  const std::uint64_t last = last_mvl_byte(hdr);
  return {{"file", file.path},
          {"file_hex", hex_bytes(file.path.data(), file.path.size())},
          {"size", file.size()},
          {"signature", std::string(hdr.sig, sizeof hdr.sig)},
          {"signature_hex", hex_bytes(hdr.sig, sizeof hdr.sig)},
          {"version", hdr.version},
          {"levels", std::move(levels)},
          {"trailing", {{"offset", last}, {"length", file.size() > last ? file.size() - last : 0}}},
          {"problems", std::move(problems)}};
}

subcommand info_command() {
  return {"info", "Describe level files as JSON, one document a line", [](CLI::App& sub) -> command_run {
            auto files = std::make_shared<std::vector<std::string>>();
            sub.add_option("FILE", *files, "Level files")->required();
            return [files] { return run_info(*files); };
          }};
}
