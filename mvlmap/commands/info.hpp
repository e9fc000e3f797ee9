// mvlmap info: one JSON document per level file.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// doc as one line of mvlmap's JSON output (no newline): compact, bytes
// that are no UTF-8 as U+FFFD, and no byte that drives a terminal.
std::string json_line(const nlohmann::ordered_json& doc);
// json_line(doc) and a newline on standard output.
void print_json_line(const nlohmann::ordered_json& doc);

