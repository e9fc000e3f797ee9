/*
 * Turns a command line's choices into a draw_job that is ready to draw. Levels, planes and palette
 * are parsed first, then the file is opened and its header checked, and last the slots are picked.
 * Failures on the way and planes found unreadable later both land in job->problems, so
 * read_for_drawing needs a job whose file start_drawing has opened.
 */
#include "pictures/draw_job.hpp"

#include "support/library_reporter.hpp"

using namespace mavpack;
using namespace fact_words;

namespace mvlmap {

// Stops at the first failure, so *err tells of that one alone and *out may be partly filled.
bool read_choices(const draw_options& request, draw_choices* out, std::string* err) {
  return parse_levels(request.levels, &out->wanted, err) && parse_planes(request.planes, &out->planes, err) &&
         (request.palette_file.empty() || load_palette(request.palette_file, &out->pal, err));
}

bool start_drawing(const draw_options& request, draw_job* job) {
  draw_choices choices;
  std::string err;
  if (!read_choices(request, &choices, &err)) {
    job->fail(err);
    return false;
  }
  return start_drawing(request.file, choices, empty_slots::refused, job);
}

bool start_drawing(const std::string& file, const draw_choices& choices, empty_slots empty, draw_job* job) {
  job->planes = choices.planes;
  job->pal = choices.pal;
  std::string err;
  if (!open_for_reading(file, &job->file, &err) || !header_complete(*job->file, &err)) {
    job->fail(err);
    return false;
  }
  // Explicit choices bypass chosen_levels here, which keeps empty slots in the job; with no choice
  // made, the used levels are looked up below.
  if (empty == empty_slots::drawn && !choices.wanted.empty()) {
    job->levels = choices.wanted;
    return true;
  }
  std::vector<std::string> errors;
  job->levels = chosen_levels(*job->file, choices.wanted, &errors);
  // A refused slot does not end the run: the others are still drawn, but failed() is true from
  // here on.
  for (std::string& e : errors) job->fail(std::move(e));
  return !job->levels.empty();
}

level_planes read_for_drawing(draw_job& job, int lvl) {
  level_planes lp = read_level_planes(*job.file, lvl);
  for (int p = 0; p < num_planes; ++p) {
    if (!job.planes.on[p] || lp.planes[p].ok) continue;
    std::string why = plane_fault_words(lp.planes[p], job.file->level(lvl));
    std::string line = job.file->path() + ": level " + std::to_string(lvl) + ", plane " + plane_letter(p) + ": " +
                       why + "; drawn hatched";
    // line was built from why above, so why can be moved only now.
    job.problems.push_back({lvl, p, std::move(why), std::move(line)});
  }
  return lp;
}

}  // namespace mvlmap
