// The words mvlmap and the Python module give the library's facts: why a
// file is no level file to read, why an edit was refused, why a text is no
// level name, why a plane cannot be read, why a palette file is refused,
// and each event. Both programs say
// these the same way, so the words are written once here, outside the
// library, which holds no sentence of any program. mavpack's own sentences
// are in mavpack/printer.cpp; only the names of special files are shared.
#pragma once

#include <cstdint>
#include <string>

#include "mavpack/level_diff.hpp"
#include "mavpack/level_edit.hpp"
#include "mavpack/level_file.hpp"
#include "mavpack/level_name.hpp"
#include "mavpack/picture.hpp"
#include "mavpack/report.hpp"

namespace fact_words {

// "a FIFO", "a socket": mavpack's printer names them so too.
std::string special_file_words(mavpack::special_file kind);
// Why a file is no level file to read, without its path: "is a directory".
std::string opening_words(const mavpack::level_file_opening& opened);
// Why an edit was refused: "slot 1: changed twice".
std::string refusal_words(const mavpack::edit_result& done);
// Why a text is no level name, to follow it: "is not UTF-8 text".
std::string name_problem_words(const mavpack::level_name_field& f);
// A palette file's first bad line, with the file's name:
// 'pal.txt:3: colour is not #RRGGBB: "7 #12"'.
std::string palette_problem_words(const mavpack::palette_problem& p, const std::string& name);
// What a plane that fails a check has: "extends past EOF".
std::string check_words(mavpack::plane_check check);
// Why a plane of level m could not be read: "extends past EOF".
// The same from the facts alone: the fault, its check and the stream tag.
std::string plane_fault_words(mavpack::plane_fault fault, mavpack::plane_check check, std::uint16_t tag);
std::string plane_fault_words(const mavpack::plane_data& plane, const mavpack::MVLMAP& m);
// A plane a comparison could not read.
std::string plane_fault_words(const mavpack::plane_problem& problem);
// An event's words, without where it happened (the level and plane go
// before them): "extends past EOF", "cannot be opened"; a failed call as
// "rename A: reason". Every kind has words.
std::string event_words(const mavpack::event& e);
// Whether the kind's words begin with its path (an event's e.path), so that
// a line about that file need not name it again before them.
bool words_begin_with_path(mavpack::event_kind kind);

}  // namespace fact_words
