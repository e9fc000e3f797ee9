#include "commands/find.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "commands/commands.hpp"
#include "commands/info.hpp"
#include "fact_words.hpp"
#include "support/selection.hpp"

using namespace mavpack;
using namespace fact_words;
using json = nlohmann::ordered_json;

namespace mvlmap {

namespace {

constexpr int trouble = 2;

struct find_args {
  find_request request;
  std::vector<std::string> args;  // the files, then the words
  std::string plane;
  std::vector<std::string> levels;  // "-l" arguments
};

// Exit status as grep's: 0 found, 1 nothing found, 2 something not searched.
int run_find(find_args& a) {
  std::string err;
  const bool parsed = parse_one_plane(a.plane, &a.request.plane, &err) &&
                      parse_words(a.args.back(), &a.request.words, &err) &&
                      parse_levels(a.levels, &a.request.slots, &err);
  if (!parsed) {
    report(err);
    return trouble;
  }
  a.request.files.assign(a.args.begin(), a.args.end() - 1);
  const find_result r = find(a.request);
  for (const find_hit& h : r.hits) print_json_line(hit_json(h));
  print_json_line(find_total_json(r));
  for (const std::string& p : r.problems) report(p);
  if (std::fflush(stdout) != 0) {
    report("standard output: write error");
    return trouble;
  }
  if (!r.problems.empty()) return trouble;
  return r.cells > 0 ? 0 : 1;
}

}  // namespace

bool parse_words(const std::string& arg, std::vector<std::uint16_t>* words, std::string* err) {
  std::vector<std::uint16_t> out;
  std::string_view rest = arg;
  while (true) {
    const std::size_t comma = rest.find(',');
    std::uint16_t w = 0;
    if (!parse_word(rest.substr(0, comma), &w)) {
      *err = arg + ": not a word from 0 to 65535 (0x hex or decimal), or several such as 0x2a,7";
      return false;
    }
    out.push_back(w);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  *words = std::move(out);
  return true;
}

void for_each_level(const std::vector<std::string>& files, const std::vector<int>& slots,
                    std::vector<std::string>* problems, const level_visit& each) {
  for (const std::string& path : files) {
    std::optional<level_file> file;
    std::string err;
    if (!open_for_reading(path, &file, &err) || !header_complete(*file, &err)) {
      problems->push_back(err);
      continue;
    }
    for (int slot : file->used_levels()) {
      if (!slots.empty() && !std::binary_search(slots.begin(), slots.end(), slot)) continue;
      each(*file, slot, read_level_planes(*file, slot));
    }
  }
}

std::string plane_problem_line(const level_file& file, int slot, const level_planes& lp, int p) {
  return file.path() + ": level " + std::to_string(slot) + ", plane " + plane_letter(p) + ": " +
         plane_fault_words(lp.planes[p], file.level(slot));
}

find_result find(const find_request& r) {
  find_result out;
  out.files = r.files.size();
  // Each word's place in r.words, or -1: one look-up a cell.
  std::vector<int> place(0x10000, -1);
  for (std::size_t k = 0; k < r.words.size(); ++k) place[r.words[k]] = static_cast<int>(k);
  for_each_level(r.files, r.slots, &out.problems, [&](const level_file& file, int slot, const level_planes& lp) {
    const plane_data& plane = lp.planes[r.plane];
    if (!plane.ok) {
      out.problems.push_back(plane_problem_line(file, slot, lp, r.plane) + "; not searched");
      return;
    }
    ++out.levels;
    std::vector<find_hit> hits(r.words.size());
    for (int y = 0; y < map_side; ++y)
      for (int x = 0; x < map_side; ++x)
        if (const int k = place[plane.at(x, y)]; k >= 0)
          hits[k].cells.emplace_back(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
    for (std::size_t k = 0; k < hits.size(); ++k) {
      if (hits[k].cells.empty()) continue;
      out.cells += hits[k].cells.size();
      hits[k].file = file.path();
      hits[k].slot = slot;
      hits[k].plane = r.plane;
      hits[k].word = r.words[k];
      out.hits.push_back(std::move(hits[k]));
    }
  });
  return out;
}

json hit_json(const find_hit& h) {
  json cells = json::array();
  for (const auto& [x, y] : h.cells) cells.push_back(json::array({x, y}));
  return {{"file", h.file},           {"file_hex", hex_bytes(h.file.data(), h.file.size())},
          {"slot", h.slot},           {"plane", std::string(1, plane_letter(h.plane))},
          {"value", h.word},          {"count", h.cells.size()},
          {"cells", std::move(cells)}};
}

json find_total_json(const find_result& r) {
  return {{"total", {{"files", r.files}, {"levels", r.levels}, {"cells", r.cells}}}};
}

subcommand find_command() {
  return {"find",
          "Find the cells of a plane that hold some words, one JSON line a level and word; exit status 0 found, "
          "1 none, 2 trouble (a bad option too)",
          [](CLI::App& sub) -> command_run {
            auto a = std::make_shared<find_args>();
            sub.add_option("FILE", a->args,
                           "Level files, and last the words sought: VALUE[,VALUE...], each 0x hex or decimal")
                ->required()
                ->expected(2, CLI::detail::expected_max_vector_size);
            sub.add_option("--plane", a->plane, "The plane searched: W, S or I")->required();
            sub.add_option("-l,--level", a->levels, "Level slots (3, 0-9, 1,4,7); repeatable; default all used");
            sub.footer(
                "Exit status as grep's: 0 when a cell was found, 1 when none, 2 when something could not be "
                "searched (a bad option, a file that cannot be read, a damaged plane), whatever was found.");
            return [a] { return run_find(*a); };
          },
          trouble};
}

}  // namespace mvlmap
