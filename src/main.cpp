/*
 * Passes the command line to mavpack_main and returns its exit status.
 */
#include "mavpack.hpp"

int main(int argc, char** argv) { return mavpack_main(argc, argv); }
