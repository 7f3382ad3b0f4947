#include <clocale>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/host.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "platform/win/win_support.h"

int wmain(int argc, wchar_t** argv) {
  // Paths and messages are UTF-8 inside the program; the console shows them
  // as such.
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(velloran::platform::win::narrow(argv[i]));
  const bool tty = _isatty(_fileno(stderr)) != 0;
#else
#include <unistd.h>

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool tty = isatty(STDERR_FILENO) != 0;
#endif
  std::ios::sync_with_stdio(false);
  const int status =
      velloran::cli::run_cli(args, std::cout, std::cerr, velloran::platform::default_host(), tty);
  std::cout.flush();
  std::cerr.flush();
  return status;
}
