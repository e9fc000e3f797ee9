#include "mavpack.hpp"
#include "signals.hpp"

int main(int argc, char** argv) {
  install_signal_handlers();
  return mavpack_main(argc, argv);
}
