// A stand-in for velloran-dwg that misbehaves as its source file says:
// "crash" (SIGSEGV; an access violation on Windows), "hang" (sleeps until
// killed), "spin" (burns processor time), "memory" (allocates until the
// limit stops it), "fail" (reports an error), "coded" (reports an error
// with its code and detail), "warn" (writes the target and reports what it
// left out), "quiet" (exits 1 saying
// nothing), "ok" (writes the target), "args" (reports its arguments),
// "fd" or "handle N" (reports what it inherited).
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

std::filesystem::path path_of(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

int run(const std::vector<std::string>& args) {
  if (args.size() < 3) return 2;
  const std::string source = args[args.size() - 2];
  const std::string target = args[args.size() - 1];
  std::ifstream in(path_of(source), std::ios::binary);
  std::string what((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  while (!what.empty() && (what.back() == '\n' || what.back() == ' ')) what.pop_back();
  if (what == "crash") {
#ifdef _WIN32
    // A real fault: raise() only exits on Windows.
    *static_cast<volatile int*>(nullptr) = 1;
#else
    std::raise(SIGSEGV);
#endif
  } else if (what == "hang") {
#ifdef _WIN32
    for (;;) Sleep(INFINITE);
#else
    for (;;) ::pause();
#endif
  } else if (what == "spin") {
    volatile unsigned long n = 0;
    for (;;) n = n + 1;
  } else if (what == "memory") {
    // Past four times the tests' limit the limit is not being enforced:
    // stop with a status of its own instead of taking the machine's memory.
    constexpr std::size_t kBlock = 64u << 20, kGiveUp = 1024u << 20;
    try {
      std::vector<char*> blocks;
      for (std::size_t total = 0; total < kGiveUp; total += kBlock) {
        char* p = new char[kBlock];
        std::memset(p, 1, kBlock);
        blocks.push_back(p);
      }
      return 4;
    } catch (const std::bad_alloc&) {
      return 3;
    }
  } else if (what == "fail") {
    std::fprintf(stderr, "noise\nvelloran-dwg-error: 测试失败\n");
    return 1;
  } else if (what == "coded") {
    std::fprintf(stderr, "velloran-dwg-error: damaged\tDWG 图纸读取失败：图纸已损坏\t错误代码 0x40\n");
    return 1;
  } else if (what == "warn") {
    std::ofstream(path_of(target)) << "%PDF-1.4\n";
    std::fprintf(stderr,
                 "velloran-dwg-warning: not_drawn\tentity.MESH\t2\tMESH\n"
                 "noise\n"
                 "velloran-dwg-warning: not_drawn\tproxy\t5\t代理对象\n"
                 "velloran-dwg-timing: read_ms=1.5 plot_ms=2.5 write_ms=0.5\n");
    return 0;
  } else if (what == "quiet") {
    return 1;
  } else if (what == "ok") {
    std::ofstream(path_of(target)) << "%PDF-1.4\n";
    std::fprintf(stderr, "velloran-dwg-timing: read_ms=1.5 plot_ms=2.5 write_ms=0.5\n");
    return 0;
  } else if (what == "args") {
    std::string joined;
    for (std::size_t i = 1; i < args.size(); ++i) joined += (i > 1 ? "|" : "") + args[i];
    std::fprintf(stderr, "velloran-dwg-error: %s\n", joined.c_str());
    return 1;
#ifdef _WIN32
  } else if (what.rfind("handle ", 0) == 0) {
    // Whether the caller's handle (its value is the same in a child that
    // inherited it) names the caller's file here.
    const auto h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(what.c_str() + 7, nullptr, 10)));
    wchar_t name[1024] = {};
    const DWORD n = GetFileType(h) == FILE_TYPE_DISK ? GetFinalPathNameByHandleW(h, name, 1023, 0) : 0;
    const bool inherited = n > 0 && n < 1023 && std::wstring(name).find(L"held.txt") != std::wstring::npos;
    std::fprintf(stderr, "velloran-dwg-error: fds=%d\n", inherited ? 1 : 0);
    return 1;
#else
  } else if (what == "fd") {
    // Reports the descriptors it was given beyond the standard three.
    int open_fds = 0;
    for (int fd = 3; fd < 1024; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1) ++open_fds;
    }
    std::fprintf(stderr, "velloran-dwg-error: fds=%d\n", open_fds);
    return 1;
#endif
  }
  return 2;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** wargv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  // As the real worker: a crash ends the process with its exception code,
  // without Wine's debugger.
  SetUnhandledExceptionFilter([](EXCEPTION_POINTERS* e) -> LONG {
    TerminateProcess(GetCurrentProcess(), e->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
  });
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const std::u8string u8 = std::filesystem::path(wargv[i]).u8string();
    args.emplace_back(u8.begin(), u8.end());
  }
  return run(args);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv, argv + argc)); }
#endif
