// Opening a level file as a run takes it on: for listing (the lenient
// checks) or for rewriting it in its place (its lock and the strict checks).
#pragma once

#include <string>

#include "mvlfiles_internal.hpp"
#include "mavpack/level_replace.hpp"
#include "mavpack/report.hpp"

namespace mavpack {

// Opens and checks a level file (chk: strict checks, under `rules`). Null
// after the reason has been reported; nothing is left open then. A caller
// that words its own messages learns the reason from *why: its fault, call,
// errno and kind of special file (its file is left empty).
filehdr_ptr open_mvl_file(const std::string& infile, bool chk, const check_rules& rules, reporter& rep,
                          locked_opening* why = nullptr);

}  // namespace mavpack
