// A stand-in for velloran-dwg that misbehaves as its source file says:
// "crash" (SIGSEGV), "hang" (sleeps until killed), "spin" (burns processor
// time), "memory" (allocates until the limit stops it), "fail" (reports an
// error), "quiet" (exits 1 saying nothing), "ok" (writes the target).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string source = argv[argc - 2];
  const std::string target = argv[argc - 1];
  std::ifstream in(source);
  std::string what((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  while (!what.empty() && (what.back() == '\n' || what.back() == ' ')) what.pop_back();
  if (what == "crash") {
    std::raise(SIGSEGV);
  } else if (what == "hang") {
    for (;;) ::pause();
  } else if (what == "spin") {
    volatile unsigned long n = 0;
    for (;;) n = n + 1;
  } else if (what == "memory") {
    try {
      std::vector<char*> blocks;
      for (;;) {
        char* p = new char[64 << 20];
        std::memset(p, 1, 64 << 20);
        blocks.push_back(p);
      }
    } catch (const std::bad_alloc&) {
      return 3;
    }
  } else if (what == "fail") {
    std::fprintf(stderr, "noise\nvelloran-dwg-error: 测试失败\n");
    return 1;
  } else if (what == "quiet") {
    return 1;
  } else if (what == "ok") {
    std::ofstream(target) << "%PDF-1.4\n";
    std::fprintf(stderr, "velloran-dwg-timing: read_ms=1.5 plot_ms=2.5 write_ms=0.5\n");
    return 0;
  } else if (what == "fd") {
    // Reports the descriptors it was given beyond the standard three.
    int open_fds = 0;
    for (int fd = 3; fd < 1024; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1) ++open_fds;
    }
    std::fprintf(stderr, "velloran-dwg-error: fds=%d\n", open_fds);
    return 1;
  }
  return 2;
}
