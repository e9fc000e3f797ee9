/*
 * Builds the expected texts that depend on a run; one_file_run wraps the body in the other pieces.
 */
#include "expected_text.hpp"

#include <cstdio>

std::string headline(int n, const std::string& name) {
  return "\nStarting file " + std::to_string(n) + " : " + name + "\n\n";
}

std::string summary(int done, int good) {
  return "\nFiles processed : " + std::to_string(done) + ", Successful : " + std::to_string(good) + "\n\n";
}

std::string one_file_run(const std::string& name, const std::string& body, bool ok) {
  return banner + headline(1, name) + body + (ok ? "" : file_failed) + summary(1, ok ? 1 : 0);
}

std::string tmp_leaf(int pid) {
  char buf[32];
  // Pads to five digits but never cuts: 42 gives MVL00042.TMP, 1234567 gives MVL1234567.TMP.
  std::snprintf(buf, sizeof buf, "MVL%05d.TMP", pid);
  return buf;
}
