// The listing of a level file on standard output: its used levels and a
// preview of its trailing data.
#pragma once

#include "mvlfiles_internal.hpp"
#include "printer.hpp"

// The table of used levels, names shown as `out` shows them.
void desc_mvl(const mavpack::filehdr& hdr, const console_printer& out);

// Shows up to 2048 bytes of the data after the last plane. False only when
// that data cannot be read.
bool desc_extra(mavpack::filehdr& in, const console_printer& out);
