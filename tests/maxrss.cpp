// maxrss OUT PROGRAM ARGS...: runs PROGRAM and writes its peak resident size
// in KiB to OUT; exits with PROGRAM's status. A test cannot measure this
// itself: a child forked from the large test process starts with the test's
// peak already counted.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 125;
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int ws = 0;
  struct rusage ru {};
  if (pid < 0 || wait4(pid, &ws, 0, &ru) < 0) return 125;
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 125;
  std::fprintf(out, "%ld\n", ru.ru_maxrss);
  std::fclose(out);
  if (WIFSIGNALED(ws)) return 128 + WTERMSIG(ws);
  return WEXITSTATUS(ws);
}
