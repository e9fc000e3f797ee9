#include <unistd.h>

#include <cstdio>

#include "mavpack.hpp"
#include "signals_internal.hpp"

using namespace mavpack;

int main(int argc, char** argv) {
  install_signal_handlers();
  // Buffered as the C library would buffer it (by line on a terminal), from
  // the one look at the descriptor that escaping needs anyway.
  static char out_buffer[BUFSIZ];
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  std::setvbuf(stdout, out_buffer, terminal ? _IOLBF : _IOFBF, sizeof out_buffer);
  return mavpack_main(argc, argv, terminal);
}
