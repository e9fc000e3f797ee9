// What the page reads of a file the user picks, and the bounds it keeps:
// a level file is read a slice at a time, its header first and then the
// planes the header names, never its trailing data, so that the memory the
// page takes follows its levels, not the file's size; a palette file is
// read whole, but only one of bounded size and line length.
#pragma once

#include <emscripten/val.h>

#include <cstdint>
#include <string>

#include "opened_file.hpp"

namespace viewer {

// Level files address their planes with 32-bit offsets: one of 4 GiB or
// more cannot be one.
constexpr double largest_level_file = 4294967295.0;
constexpr double largest_palette_file = 4 * 1024 * 1024;
constexpr std::size_t longest_palette_line = 256;

// Why a file of size bytes is not read as a level file (a sentence that
// names it), or empty.
std::string level_file_refusal(double size, const std::string& name);
// How many bytes from the start the header takes in a file of size bytes.
double header_length(double size);
// The stretches of the file that the used levels' readable planes take, in
// order, touching ones joined: [{start, length}]. Planes that fail a check
// are never read, so they are left out.
emscripten::val plane_extents(const opened_file& file);

// Why a palette file is not read: too large (before reading it), or a line
// too long (of its text). Empty when it may be read.
std::string palette_size_refusal(double size, const std::string& name);
std::string palette_line_refusal(const std::string& text, const std::string& name);

}  // namespace viewer
