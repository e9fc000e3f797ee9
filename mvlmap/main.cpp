#include "app.hpp"
#include "mavpack/signals.hpp"

using namespace mavpack;

// import writes a temporary file beside the level file: a fatal signal
// removes it, as it does for mavpack.
int main(int argc, char** argv) {
  install_signal_handlers();
  return mvlmap_main(argc, argv);
}
