// The run loop, the per-file dispatch with its conversion branch, opening
// of level files and the preview of trailing data.
#pragma once

#include <string>

#include "level_replace.hpp"
#include "mvlfiles.hpp"

// Handles every file argument in order; true when all of them succeeded.
bool process_files(int argc, char** argv);
bool process_file(const std::string& infile);

// The conversion branch of the dispatch: true when the file was skipped
// (already in the wanted state) or converted and put in the input's place.
// On failure the input is as it was and no temporary file is left.
bool convert_file(locked_level_file& in);

// Opens and checks a level file (chk: strict checks). Null after the reason
// has been reported; nothing is left open then. A caller that words its own
// messages learns from *special when the file is a FIFO, device or socket.
filehdr_ptr open_mvl_file(const std::string& infile, bool chk, const char** special = nullptr);

// Shows up to 2048 bytes of the data after the last plane. False only when
// that data cannot be read.
bool desc_extra(filehdr& in);
