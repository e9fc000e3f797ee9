// Conversion of a whole file into a temporary file beside it, and the
// replacement of the input, whose old content stays under the ".bak" name.
#pragma once

#include <string>

#include "mvlfiles.hpp"

// The conversion branch of the per-file dispatch: true when the file was
// skipped (already in the wanted state) or converted and replaced.
bool convert_file(filehdr& in_hdr, const std::string& infile);

// SIGXFSZ becomes a failed write; SIGINT, SIGTERM and SIGHUP remove the
// temporary file being written before the process ends.
void install_signal_handlers();
