// What the tool says, as the tests expect it: written out here once, and
// independently of the code that prints it, so a changed byte fails a test.
#pragma once

#include <unistd.h>

#include <string>

inline const std::string banner = "MAVPACK Version 1.01 (c) the MAVPACK developers, free to use and share\n";

inline const std::string usage_text =
    "Usage:\n\nMAVPACK [options] [input files]\n\nOptions:\n\n"
    "-c\tcompress all specified input files\n"
    "-d\tdecompress all specified input files\n"
    "-i\tprint info on all specified files (default)\n"
    "-q\tonly report errors\n"
    "-v\tproduce extra debugging output\n"
    "-x\tadd CRC field to output levels\n"
    "-a\tdon't copy any extra data after levels\n"
    "-j\tjunk levels which fail sanity checks from output\n\n"
    "All input files should be MAVORN files .MVL, .MVC or .MVR\n\n";

inline const std::string file_failed = "File Processing failed.\n";
// Why a file was not taken, in the order they are found.
inline const std::string cannot_open = "Could not open file for input.\n";
inline const std::string no_header = "Could not read MVL header from file.\n";
inline const std::string not_a_level_file = "File does not appear to be a MAVORN level file.\n";

// The line before each file's own messages; n counts from 1.
std::string headline(int n, const std::string& name);
// The closing line of a run.
std::string summary(int done, int good);
// A whole run over the one file `name`: banner, headline, the file's own
// messages, the failure line when it failed, and the summary.
std::string one_file_run(const std::string& name, const std::string& body, bool ok);

// The leaf name of the temporary file a run with process id `pid` writes.
std::string tmp_leaf(int pid = static_cast<int>(getpid()));
