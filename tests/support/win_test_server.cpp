#ifdef _WIN32
#include "support/win_test_server.h"

#include <cstdio>
#include <fstream>
#include <random>

#include "platform/win/win_support.h"

namespace velloran::test {

namespace {
void set(const wchar_t* name, const std::string& value) {
  SetEnvironmentVariableW(name, value.empty() ? nullptr : platform::win::widen(value).c_str());
}
void clear_orders() {
  for (const wchar_t* name : {L"VELLORAN_TEST_SERVER_REFUSE", L"VELLORAN_TEST_SERVER_REJECT",
                              L"VELLORAN_TEST_SERVER_VARS", L"VELLORAN_TEST_SERVER_BUSY"}) {
    SetEnvironmentVariableW(name, nullptr);
  }
}
}  // namespace

TestServerSession::TestServerSession() {
  wchar_t dir[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  static std::mt19937 rng{std::random_device{}()};
  log_path_ = platform::win::narrow(std::wstring(dir, n)) + "velloran-server-" + std::to_string(rng()) + ".log";
  clear_orders();
  set(L"VELLORAN_TEST_SERVER_LOG", log_path_);
}

TestServerSession::~TestServerSession() {
  clear_orders();
  SetEnvironmentVariableW(L"VELLORAN_TEST_SERVER_LOG", nullptr);
  DeleteFileW(platform::win::widen(log_path_).c_str());
}

void TestServerSession::refuse(const std::string& members) { set(L"VELLORAN_TEST_SERVER_REFUSE", members); }
void TestServerSession::reject_next(int calls) { set(L"VELLORAN_TEST_SERVER_REJECT", std::to_string(calls)); }
void TestServerSession::variables(const std::string& spec) { set(L"VELLORAN_TEST_SERVER_VARS", spec); }
void TestServerSession::busy(bool on) { set(L"VELLORAN_TEST_SERVER_BUSY", on ? "1" : ""); }

std::vector<std::string> TestServerSession::calls() const {
  std::vector<std::string> lines;
  std::ifstream in(platform::win::widen(log_path_).c_str(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

long test_server_live_objects() {
  HMODULE module = GetModuleHandleW(L"velloran_test_automation.dll");
  if (!module) return 0;  // never loaded, so nothing alive
  using Fn = long (*)();
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, "velloran_test_server_live_objects")));
  return fn ? fn() : -1;
}

bool test_server_registered() {
  wchar_t buffer[8];
  return GetEnvironmentVariableW(L"VELLORAN_WINE_FIXTURE", buffer, 8) > 0;
}

}  // namespace velloran::test
#endif
