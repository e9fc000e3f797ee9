// mvlmap info: one JSON document per level file.
#pragma once

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "level_file.hpp"

// The document of an open file: header, used levels, trailing data and the
// problems of the sanity checks.
nlohmann::ordered_json describe_level_file(const level_file& file);

subcommand info_command();
