// The run loop and the per-file dispatch of one command line.
#pragma once

#include <string>

#include "mavpack.hpp"
#include "printer.hpp"
#include "mavpack/files.hpp"

// What the files of one command line share: its options, its printer, and
// the backups it has made (a run never replaces one of its own).
struct mavpack_run {
  const command_line& options;
  console_printer& printer;
  mavpack::backup_registry backups;
};

// Handles every file of the command line in order, then prints the
// summary; true when all of them succeeded.
bool process_files(const command_line& options, console_printer& printer);
// Lists or converts one file; false after its reason has been printed.
bool process_file(mavpack_run& run, const std::string& infile);
