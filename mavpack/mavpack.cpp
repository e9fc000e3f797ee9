#include "mavpack.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "mavpack/shown.hpp"
#include "printer.hpp"
#include "process.hpp"

using namespace mavpack;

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

command_line process_args(int argc, char** argv) {
  command_line cl;
  bool compress = false, decompress = false, quiet = false, noisy = false;
  // The "--" that ends the options: every argument after it is a file name,
  // even one that begins with "-".
  int options_end = argc;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (i > options_end || arg[0] != '-') {
      cl.files.emplace_back(arg);
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      options_end = i;
      continue;
    }
    // Only the letter after the dash counts: -cq is -c, -compress is -c.
    switch (arg[1]) {
      case 'c':
      case 'C': compress = true; break;
      case 'd':
      case 'D': decompress = true; break;
      case 'i':
      case 'I': break;
      case 'q':
      case 'Q': quiet = true; break;
      case 'v':
      case 'V': noisy = true; break;
      case 'x':
      case 'X': cl.crc = true; break;
      case 'a':
      case 'A': cl.extra = false; break;
      case 'j':
      case 'J': cl.junk = true; break;
      default: cl.refusals.push_back(std::string("Unknown option '") + arg + "'"); break;
    }
  }
  if (compress && decompress) cl.refusals.emplace_back("I can't both compress and decompress files at once!");
  if (quiet && noisy) cl.refusals.emplace_back("I can't be both quiet and noisy at once!");
  cl.mode = compress ? run_mode::compress : decompress ? run_mode::decompress : run_mode::info;
  if (quiet) cl.threshold = msg_level::error;
  if (noisy) cl.threshold = msg_level::detail;
  return cl;
}

int mavpack_main(int argc, char** argv) { return mavpack_main(argc, argv, ::isatty(STDOUT_FILENO) == 1); }

int mavpack_main(int argc, char** argv, bool stdout_is_terminal) {
  std::printf("MAVPACK Version %s %s\n", version_text, notice);
  const command_line cl = process_args(argc, argv);
  // A refusal quotes the argument, which a hostile file name (`mavpack *`)
  // can make an escape sequence: escaped on a terminal, exact elsewhere.
  const bool stderr_is_terminal = ::isatty(STDERR_FILENO) == 1;
  for (const std::string& why : cl.refusals) std::fprintf(stderr, "%s\n", shown(why, stderr_is_terminal).c_str());
  bool res;
  if (!cl.refusals.empty() || cl.files.empty()) {
    // The banner goes to standard output and the usage text to standard
    // error: where both reach one terminal or file, the banner comes first.
    std::fflush(stdout);
    usage();
    res = false;
  } else {
    console_printer printer(cl.threshold, stdout_is_terminal);
    res = process_files(cl, printer);
  }
  std::fflush(stdout);
  return res ? 0 : 1;
}
