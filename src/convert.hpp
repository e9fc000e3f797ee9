// Conversion of a whole level file (-c or -d): the planes, the levels, the
// trailing data, and the replacement of the input.
#pragma once

#include <string>

#include "mvlfiles.hpp"

// The conversion branch of the per-file dispatch: true when the file was
// skipped or converted and replaced.
bool convert_file(filehdr& in_hdr, const std::string& infile);
