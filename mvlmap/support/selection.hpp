// What the subcommands share: which levels and planes to draw, and names.
#pragma once

#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mavpack/level_file.hpp"
#include "mavpack/picture.hpp"

namespace mvlmap {

// The slots that "-l" arguments ("3", "0-9", "1,4,10-12"; repeatable) name, ascending and without repeats; false
// with *err for an argument that is no slot number or range within 0..99. `option` is how *err names where the
// argument came from ("--to", "slot").
bool parse_levels(const std::vector<std::string>& args, std::vector<int>* slots, std::string* err,
                  const std::string& option = "-l");

// Opens path read-only as the library does; false with *err naming the file
// ("FILE: is a FIFO").
bool open_for_reading(const std::string& path, std::optional<mavpack::level_file>* out, std::string* err);

// The slots to draw from file: the chosen ones, or every used one. A chosen
// slot that is empty gives an error ("FILE: level 5: slot is empty") and is
// left out; so does a file with no used level at all.
std::vector<int> chosen_levels(const mavpack::level_file& file, const std::vector<int>& chosen,
                               std::vector<std::string>* errors);

// Drawing refuses a file that ends inside its header: every record past
// the end would read as a used level. False with *err then.
bool header_complete(const mavpack::level_file& file, std::string* err);

// "--plane W": "W", "S" or "I" (either case) as the plane's number; false
// with *err.
bool parse_one_plane(const std::string& arg, int* plane, std::string* err);

// One word as a command line gives it: decimal, or hex after "0x"; false
// for anything else or a number beyond 0xffff.
bool parse_word(std::string_view s, std::uint16_t* out);

// "--planes W,S,I": which planes are drawn.
bool parse_planes(const std::string& arg, mavpack::plane_set* out, std::string* err);

// The file name without its directory and last extension ("E1" for
// "build/E1.MVL").
std::string file_stem(const std::string& path);

// The one slot that a single "-l" argument names; false with *err for a range,
// several arguments or a number outside 0..99.
bool parse_one_level(const std::vector<std::string>& args, int* slot, std::string* err,
                     const std::string& option = "-l");

}  // namespace mvlmap
