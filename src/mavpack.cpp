/*
 * Reads the command line into global option flags, sets up the message output and hands the files
 * to process_files. process_args checks and counts, but leaves the file names in argv; options_end
 * records where options stop. Without a file, or with a bad option, the usage text is shown and
 * the exit status is 1.
 */
#include "mavpack.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "debug.hpp"
#include "process.hpp"

int o_compress = 0;
int o_decompress = 0;
int o_quiet = 0;
int o_noisy = 0;
int o_crc = 0;
int o_extra = 1;
int o_junk = 0;
int num_files = 0;
int options_end = 0;

namespace {

constexpr const char* version_text = "1.01";
constexpr const char* notice = "(c) the MAVPACK developers, free to use and share";

void usage() {
  std::fputs(
      "Usage:\n\nMAVPACK [options] [input files]\n\nOptions:\n\n"
      "-c\tcompress all specified input files\n"
      "-d\tdecompress all specified input files\n"
      "-i\tprint info on all specified files (default)\n"
      "-q\tonly report errors\n"
      "-v\tproduce extra debugging output\n"
      "-x\tadd CRC field to output levels\n"
      "-a\tdon't copy any extra data after levels\n"
      "-j\tjunk levels which fail sanity checks from output\n\n",
      stderr);
  std::fputs("All input files should be MAVORN files .MVL, .MVC or .MVR\n\n", stderr);
}

}  // namespace

// process_args sets flags but does not put them back, and it adds to num_files, so a second run in
// one process needs this first.
void reset_options() {
  o_compress = o_decompress = o_quiet = o_noisy = o_crc = o_junk = 0;
  o_extra = 1;
  num_files = 0;
  options_end = 0;
  set_debug_level(1);
  set_escape_controls(false);
}

bool process_args(int argc, char** argv) {
  bool res = true;
  options_end = argc;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // options_end starts at argc, so nothing lies beyond it until "--" is met. In "mavpack -c --
    // -x" it becomes 2, and -x at 3 counts as a file.
    if (i > options_end || arg[0] != '-') {
      ++num_files;
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      options_end = i;
      continue;
    }
    // Only the letter after the dash counts: -cq is -c, -compress is -c.
    switch (arg[1]) {
      case 'c': case 'C': o_compress = 1; break;
      case 'd': case 'D': o_decompress = 1; break;
      // Sets nothing, so -c -i still leaves o_compress at 1.
      case 'i': case 'I': break;
      case 'q': case 'Q': o_quiet = 1; break;
      case 'v': case 'V': o_noisy = 1; break;
      case 'x': case 'X': o_crc = 1; break;
      case 'a': case 'A': o_extra = 0; break;
      case 'j': case 'J': o_junk = 1; break;
      // A lone "-" ends up here too. The loop goes on, so one run reports every unknown option.
      default:
        std::fprintf(stderr, "Unknown option '%s'\n", arg);
        res = false;
        break;
    }
  }
  if (o_compress && o_decompress) {
    std::fputs("I can't both compress and decompress files at once!\n", stderr);
    res = false;
  }
  if (o_quiet && o_noisy) {
    std::fputs("I can't be both quiet and noisy at once!\n", stderr);
    res = false;
  }
  return res;
}

int mavpack_main(int argc, char** argv) {
  std::printf("MAVPACK Version %s %s\n", version_text, notice);
  bool res;
  if (!process_args(argc, argv) || num_files == 0) {
    // The banner goes to standard output and the usage text to standard
    // error: where both reach one terminal or file, the banner comes first.
    std::fflush(stdout);
    usage();
    res = false;
  } else {
    // Both flags cannot be set here, as process_args refuses the pair. Threshold 3 hides progress,
    // and 0 lets the detail lines through.
    if (o_quiet) set_debug_level(3);
    if (o_noisy) set_debug_level(0);
    // Escapes only for a terminal; a pipe or a file gets the names byte for byte.
    set_escape_controls(::isatty(STDOUT_FILENO) == 1);
    res = process_files(argc, argv);
  }
  std::fflush(stdout);
  return res ? 0 : 1;
}
