// The names a run over several input files writes: each input's outputs
// are named after it, so two inputs of one name (a/E1.MVL and b/E1.MVL, or
// one file given twice) would write over each other's.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mvlmap {

// The directory as the command line gave it, ready for a name after it:
// "r2" and "r2/" both as "r2/".
std::string dir_prefix(const std::string& dir);

// The names one input would write.
using output_names_of = std::function<std::vector<std::string>(const std::string& input)>;

// False with *err naming the first two inputs that would write one name,
// and the name, before anything is written.
bool outputs_distinct(const std::vector<std::string>& inputs, const output_names_of& names_of, std::string* err);

}  // namespace mvlmap
