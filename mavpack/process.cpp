#include "process.hpp"

#include <cstdio>

#include "listing.hpp"
#include "messages.hpp"
#include "open_mvl.hpp"

bool process_file(mavpack_run& run, const std::string& infile) {
  bool res = false;
  const command_line& o = run.options;
  filehdr_ptr in_hdr = open_mvl_file(infile, o.converts(), o.checks(), run.printer);
  if (!in_hdr) return false;
  if (!o.converts()) {
    desc_mvl(*in_hdr, run.printer);
    desc_extra(*in_hdr, run.printer);
    res = true;
  } else {
    res = convert_file(*in_hdr, infile, o.conversion(), run.backups, run.printer);
  }
  delete_filehdr(std::move(in_hdr));
  return res;
}

bool process_files(const command_line& options, console_printer& printer) {
  bool res = true;
  unsigned files_done = 0;
  unsigned files_good = 0;
  mavpack_run run{options, printer, {}};
  for (const std::string& file : options.files) {
    ++files_done;
    std::printf("\nStarting file %u : %s\n\n", files_done, printer.shown(file).c_str());
    // A run that is killed still leaves a log up to the file in progress.
    std::fflush(stdout);
    if (process_file(run, file)) {
      ++files_good;
    } else {
      say(printer, msg_level::error, "File Processing failed");
      res = false;
    }
    std::fflush(stdout);
  }
  std::printf("\nFiles processed : %u, Successful : %u\n\n", files_done, files_good);
  return res;
}
