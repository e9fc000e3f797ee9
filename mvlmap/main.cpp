#include "app.hpp"
#include "mavpack/signals.hpp"

// import writes a temporary file beside the level file: a fatal signal
// removes it, as it does for mavpack.
int main(int argc, char** argv) {
  mavpack::install_signal_handlers();
  return mvlmap::mvlmap_main(argc, argv);
}
