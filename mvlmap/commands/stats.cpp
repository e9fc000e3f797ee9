/*
 * Counts how often each 16-bit word occurs in the planes of the chosen levels and prints one JSON
 * line for each plane counted. The command-line side turns its text arguments into a request,
 * stats() walks the files and gathers counts and problems side by side, and counts_json() shapes
 * each result for output. A plane that cannot be read becomes a problem line and the walk goes on.
 * The counts are printed before the problems, and a single problem is enough for exit status 1.
 */
#include "commands/stats.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "commands/commands.hpp"
#include "commands/find.hpp"
#include "commands/info.hpp"
#include "support/selection.hpp"

using namespace mavpack;
using json = nlohmann::ordered_json;

namespace mvlmap {

namespace {

struct stats_args {
  stats_request request;
  std::string plane;                // empty: all three
  std::vector<std::string> levels;  // "-l" arguments
};

// Each word once, with how many cells hold it.
std::vector<std::pair<std::uint16_t, std::uint32_t>> counted(const plane_data& plane) {
  // One counter for each 16-bit value, so any word is a valid index. The counters are read in
  // ascending word order, which the stable sort keeps for ties: 5 3 5 3 9 gives 3 twice, 5 twice,
  // then 9 once.
  std::vector<std::uint32_t> n(0x10000, 0);
  for (std::uint16_t w : plane.words) ++n[w];
  std::vector<std::pair<std::uint16_t, std::uint32_t>> out;
  for (std::uint32_t w = 0; w < n.size(); ++w)
    if (n[w] > 0) out.emplace_back(static_cast<std::uint16_t>(w), n[w]);
  // Stable by count: equal counts keep the word order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

int run_stats(stats_args& a) {
  std::string err;
  // With no --plane the request keeps its -1, which stats() takes as no filter.
  if ((!a.plane.empty() && !parse_one_plane(a.plane, &a.request.plane, &err)) ||
      !parse_levels(a.levels, &a.request.slots, &err)) {
    report(err);
    return 1;
  }
  const stats_result r = stats(a.request);
  for (const plane_counts& c : r.planes) print_json_line(counts_json(c));
  for (const std::string& p : r.problems) report(p);
  if (std::fflush(stdout) != 0) {
    report("standard output: write error");
    return 1;
  }
  return r.problems.empty() ? 0 : 1;
}

}  // namespace

stats_result stats(const stats_request& r) {
  stats_result out;
  for_each_level(r.files, r.slots, &out.problems, [&](const level_file& file, int slot, const level_planes& lp) {
    for (int p = 0; p < num_planes; ++p) {
      if (r.plane >= 0 && p != r.plane) continue;
      if (!lp.planes[p].ok) {
        out.problems.push_back(plane_problem_line(file, slot, lp, p) + "; not counted");
        continue;
      }
      out.planes.push_back({file.path(), slot, p, counted(lp.planes[p])});
    }
  });
  return out;
}

json counts_json(const plane_counts& c) {
  json counts = json::array();
  for (const auto& [w, n] : c.counts) counts.push_back(json::array({w, n}));
  // A path need not be valid UTF-8, as JSON text must be, so the hex form carries its exact bytes.
  return {{"file", c.file},
          {"file_hex", hex_bytes(c.file.data(), c.file.size())},
          {"slot", c.slot},
          {"plane", std::string(1, plane_letter(c.plane))},
          {"counts", std::move(counts)}};
}

subcommand stats_command() {
  return {"stats", "Count each word of the planes of levels, one JSON line a level and plane",
          [](CLI::App& sub) -> command_run {
            // Shared, because CLI11 writes into these fields after this function has returned and
            // the returned callable reads them later still.
            auto a = std::make_shared<stats_args>();
            sub.add_option("FILE", a->request.files, "Level files")->required();
            sub.add_option("-l,--level", a->levels, "Level slots (3, 0-9, 1,4,7); repeatable; default all used");
            sub.add_option("--plane", a->plane, "Only this plane: W, S or I; default all three");
            return [a] { return run_stats(*a); };
          }};
}

}  // namespace mvlmap
