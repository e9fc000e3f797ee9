// The run loop, the per-file dispatch, opening of level files, the preview
// of trailing data, and the conversion of levels, planes and whole files.
#pragma once

#include <string>

#include "mvlfiles.hpp"

// Handles every file argument in order; true when all of them succeeded.
bool process_files(int argc, char** argv);
bool process_file(const std::string& infile);

// Opens and checks a level file (chk: strict checks). Null after the reason
// has been reported; nothing is left open then.
filehdr_ptr open_mvl_file(const std::string& infile, bool chk);

// Shows up to 2048 bytes of the data after the last plane. False only when
// that data cannot be read.
bool desc_extra(filehdr& in);
