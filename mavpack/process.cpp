#include "process.hpp"

#include <cstdio>

#include "convert.hpp"
#include "level_replace_internal.hpp"
#include "listing.hpp"
#include "open_mvl.hpp"

using namespace mavpack;

bool process_file(mavpack_run& run, const std::string& infile) {
  const command_line& o = run.options;
  if (o.converts()) {
    locked_opening in = open_locked_level_file(infile, o.checks(), run.printer, replace_target::name_given);
    return in.file && convert_file(*in.file, o.conversion(), run.backups, run.printer);
  }
  filehdr_ptr in_hdr = open_mvl_file(infile, false, o.checks(), run.printer);
  if (!in_hdr) return false;
  desc_mvl(*in_hdr, run.printer);
  desc_extra(*in_hdr, run.printer);
  return true;
}

bool process_files(const command_line& options, console_printer& printer) {
  bool res = true;
  unsigned files_done = 0;
  unsigned files_good = 0;
  mavpack_run run{options, printer, {}};
  for (const std::string& file : options.files) {
    ++files_done;
    const bool last = files_done == options.files.size();
    std::printf("\nStarting file %u : %s\n\n", files_done, printer.shown(file).c_str());
    // A run that is killed still leaves a log up to the file in progress.
    std::fflush(stdout);
    if (process_file(run, file)) {
      ++files_good;
    } else {
      printer.say("File Processing failed");
      res = false;
    }
    // After the last file the summary follows at once, and goes out with it.
    if (!last) std::fflush(stdout);
  }
  std::printf("\nFiles processed : %u, Successful : %u\n\n", files_done, files_good);
  return res;
}
