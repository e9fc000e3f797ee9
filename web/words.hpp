// The page's words for what the library reports as data: why a file is no
// level file to read, and why a plane cannot be drawn.
#pragma once

#include <string>

#include "mavpack/level_diff.hpp"
#include "mavpack/level_file.hpp"

namespace viewer {

std::string opening_words(const mavpack::level_file_opening& opened);
std::string check_words(mavpack::plane_check check);
// A plane's problem for scripts: the check's id, or "unreadable" and
// "bad_stream" for a plane that passes the checks but cannot be read.
std::string plane_fault_id(const mavpack::plane_data& plane);
std::string plane_fault_words(const mavpack::plane_data& plane, const mavpack::MVLMAP& m);
// The same for a plane a comparison could not read.
std::string plane_problem_words(const mavpack::plane_problem& problem);

}  // namespace viewer
