// Conversion of the levels of an open input file into an output stream:
// the plane operations, the level loop and the copy of the trailing data.
#pragma once

#include "mvlfiles.hpp"

// Converts every used level of in (compress with -c, expand with -d) onto
// the end of out's stream, fills out's level records, then appends the
// trailing data unless -a. Reports its own failures.
bool process_levels(const filehdr& in, filehdr& out);
