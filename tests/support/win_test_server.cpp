#ifdef _WIN32
#include "support/win_test_server.h"

#include <cstdio>
#include <fstream>
#include <random>

#include "platform/win/win_support.h"

#include <tlhelp32.h>  // after <windows.h>

namespace velloran::test {

namespace {
void set(const wchar_t* name, const std::string& value) {
  SetEnvironmentVariableW(name, value.empty() ? nullptr : platform::win::widen(value).c_str());
}
void clear_orders() {
  for (const wchar_t* name :
       {L"VELLORAN_TEST_SERVER_REFUSE", L"VELLORAN_TEST_SERVER_REJECT", L"VELLORAN_TEST_SERVER_VARS",
        L"VELLORAN_TEST_SERVER_BUSY", L"VELLORAN_TEST_SERVER_REJECT_ACTIVATION", L"VELLORAN_TEST_SERVER_READY"}) {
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
void TestServerSession::reject_activation(int calls) {
  set(L"VELLORAN_TEST_SERVER_REJECT_ACTIVATION", std::to_string(calls));
}

std::vector<std::string> TestServerSession::calls() const {
  std::vector<std::string> lines;
  std::ifstream in(platform::win::widen(log_path_).c_str(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

namespace {

constexpr DWORD kServerWaitMs = 20 * 1000;
constexpr const wchar_t* kLocalServerExe = L"velloran_test_local_server.exe";

// The local server sits beside the test program.
std::wstring local_server_path() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH + 1);
  std::wstring path(buffer, n);
  const auto slash = path.find_last_of(L"\\/");
  return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + kLocalServerExe;
}

std::vector<DWORD> local_server_ids() {
  std::vector<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, kLocalServerExe) == 0) ids.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return ids;
}

}  // namespace

RunningLocalServer::RunningLocalServer() {
  static std::mt19937 rng{std::random_device{}()};
  const std::wstring event_name = L"VelloranLocalServerReady" + std::to_wstring(rng());
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
  if (!ready) return;
  SetEnvironmentVariableW(L"VELLORAN_TEST_SERVER_READY", event_name.c_str());
  std::wstring command = L"\"" + local_server_path() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const BOOL created =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
  SetEnvironmentVariableW(L"VELLORAN_TEST_SERVER_READY", nullptr);
  if (created) {
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    thread_id_ = info.dwThreadId;
    started_ = WaitForSingleObject(ready, kServerWaitMs) == WAIT_OBJECT_0;
  }
  CloseHandle(ready);
}

RunningLocalServer::~RunningLocalServer() {
  if (!process_) return;
  if (!stop()) TerminateProcess(static_cast<HANDLE>(process_), 1);
  CloseHandle(static_cast<HANDLE>(process_));
}

bool RunningLocalServer::stop() {
  if (!process_) return true;
  PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
  return WaitForSingleObject(static_cast<HANDLE>(process_), kServerWaitMs) == WAIT_OBJECT_0;
}

int local_server_processes() { return static_cast<int>(local_server_ids().size()); }

bool local_servers_ended() {
  bool ended = true;
  for (DWORD id : local_server_ids()) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process) continue;  // gone already
    ended = WaitForSingleObject(process, kServerWaitMs) == WAIT_OBJECT_0 && ended;
    CloseHandle(process);
  }
  return ended;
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
