#include "app.hpp"

int main(int argc, char** argv) { return mvlmap_main(argc, argv); }
