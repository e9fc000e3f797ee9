// mvlmap info: one JSON document per level file.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "app.hpp"
#include "level_file.hpp"

// The document of an open file: header, used levels, trailing data and the
// problems of the sanity checks.
nlohmann::ordered_json describe_level_file(const level_file& file);

// doc as one line of mvlmap's JSON output (no newline): compact, bytes
// that are no UTF-8 as U+FFFD, and no byte that drives a terminal.
std::string json_line(const nlohmann::ordered_json& doc);
// json_line(doc) and a newline on standard output.
void print_json_line(const nlohmann::ordered_json& doc);

subcommand info_command();
