// Running a helper program on Windows: CreateProcessW with a quoted command
// line, started suspended and put into a job object of its own before it
// runs a single instruction, so that its limits hold from the start and
// everything it starts ends with it.
#include <windows.h>

#include <chrono>
#include <vector>

#include "engine/dwg/process.h"

namespace velloran::engine::dwg {

namespace {

constexpr std::size_t kMaxErrorOutput = 64 * 1024;

// POSIX signal numbers, for the outcome callers read (see process.h).
constexpr int kSigIll = 4, kSigAbrt = 6, kSigFpe = 8, kSigSegv = 11;

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = n && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.')) w.pop_back();
  if (w.empty()) return "Windows error " + std::to_string(code);
  return narrow(w);
}

// The C runtime's reading of a command line: an argument in double quotes
// may hold spaces; inside it, backslashes are literal except before a
// quote, where each pair is one backslash and an odd one escapes the quote.
// Every argument is quoted, even one that needs no quotes, so that an empty
// one survives too.
void append_quoted_argument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  // Backslashes before the closing quote are doubled so that it stays one.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// A crash ends a Windows process with the exception's code; the signal a
// POSIX system would have sent for it. Zero: no crash (an exit code).
int signal_of_exit_code(DWORD code) {
  switch (code) {
    case 0xC0000005:  // access violation
    case 0xC0000006:  // in-page error (a mapped file went away)
    case 0xC00000FD:  // stack overflow
    case 0xC000008C:  // array bounds exceeded
    case 0x80000002:  // data misalignment
      return kSigSegv;
    case 0xC000001D:  // illegal instruction
    case 0xC0000096:  // privileged instruction
      return kSigIll;
    case 0xC000008D: case 0xC000008E: case 0xC000008F: case 0xC0000090:
    case 0xC0000091: case 0xC0000092: case 0xC0000093: case 0xC0000094:
    case 0xC0000095:  // floating-point and integer faults
      return kSigFpe;
    default:
      break;
  }
  // Fail-fast (abort), heap corruption, breakpoints and every other code of
  // error severity: the process did not end by itself.
  if ((code & 0xF0000000u) == 0xC0000000u || code == 0x80000003) return kSigAbrt;
  return 0;
}

}  // namespace

ChildOutcome run_child(const std::vector<std::string>& args, const ChildLimits& limits) {
  ChildOutcome out;
  if (args.empty() || args[0].empty()) {
    out.start_error = "no program";
    return out;
  }
  // A quote cannot be part of a Windows file name, and the C runtime reads
  // the program's name without escapes: refuse rather than split it.
  if (args[0].find('"') != std::string::npos) {
    out.start_error = "invalid program name";
    return out;
  }
  const std::wstring program = widen(args[0]);
  std::wstring line;
  line += L'"';
  line += program;
  line += L'"';
  for (std::size_t i = 1; i < args.size(); ++i) append_quoted_argument(line, widen(args[i]));
  if (line.size() >= 32767) {
    out.start_error = "command line too long";
    return out;
  }

  // The only handles the child gets: the null device and the write end of
  // its standard-error pipe, both made inheritable and listed explicitly, so
  // that handles other threads have open (other workers' pipes, files of
  // other conversions) stay ours.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr));
  Handle err_read, err_write;
  if (!null_device || !CreatePipe(err_read.out(), err_write.out(), nullptr, 64 * 1024) ||
      !SetHandleInformation(err_write.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    out.start_error = system_message(GetLastError());
    return out;
  }
  SIZE_T attr_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<unsigned char> attr_buf(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  HANDLE inherited[2] = {null_device.get(), err_write.get()};
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) {
    out.start_error = system_message(GetLastError());
    return out;
  }
  struct AttrGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST a;
    ~AttrGuard() { DeleteProcThreadAttributeList(a); }
  } attr_guard{attrs};
  if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                 nullptr)) {
    out.start_error = system_message(GetLastError());
    return out;
  }

  Handle job(CreateJobObjectW(nullptr, nullptr));
  Handle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (!job || !port) {
    out.start_error = system_message(GetLastError());
    return out;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  if (limits.address_space_bytes > 0) {
    info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    info.ProcessMemoryLimit = static_cast<SIZE_T>(limits.address_space_bytes);
  }
  if (limits.cpu_seconds > 0) {
    info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_TIME;
    info.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart = std::int64_t{limits.cpu_seconds} * 10'000'000;
  }
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
  association.CompletionKey = job.get();
  association.CompletionPort = port.get();
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &info, sizeof info) ||
      !SetInformationJobObject(job.get(), JobObjectAssociateCompletionPortInformation, &association,
                               sizeof association)) {
    out.start_error = system_message(GetLastError());
    return out;
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = null_device.get();
  si.StartupInfo.hStdOutput = null_device.get();
  si.StartupInfo.hStdError = err_write.get();
  si.lpAttributeList = attrs;
  PROCESS_INFORMATION pi{};
  std::wstring mutable_line = line;  // CreateProcessW may write into it
  const auto started_at = std::chrono::steady_clock::now();
  if (!CreateProcessW(program.c_str(), mutable_line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &si.StartupInfo, &pi)) {
    const DWORD err = GetLastError();
    out.start_error = system_message(err);
    out.start_not_found = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    return out;
  }
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    const DWORD err = GetLastError();
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
    out.start_error = system_message(err);
    return out;
  }
  // Our copies of the child's ends: once the child (and anything it
  // started) has gone, the pipe reports its end.
  err_write.reset();
  null_device.reset();
  ResumeThread(thread.get());
  thread.reset();
  out.started = true;

  // Standard error: the first 64 KiB kept, the rest read and dropped so
  // that the child never blocks on a full pipe. Read while waiting, without
  // waiting for the pipe's end: a copy of its write end that leaked into
  // another program (one started elsewhere without a handle list) would
  // hold it open.
  auto drain = [&] {
    char buf[4096];
    DWORD available = 0;
    while (PeekNamedPipe(err_read.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      DWORD n = 0;
      if (!ReadFile(err_read.get(), buf, std::min<DWORD>(available, sizeof buf), &n, nullptr) || n == 0) return;
      if (out.error_output.size() < kMaxErrorOutput) {
        out.error_output.append(buf, std::min<std::size_t>(n, kMaxErrorOutput - out.error_output.size()));
      }
    }
  };
  const auto deadline = started_at + limits.wall_time;
  while (true) {
    drain();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD wait_ms = left.count() <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left.count(), 10));
    if (WaitForSingleObject(process.get(), wait_ms) == WAIT_OBJECT_0) break;
    if (left.count() <= 0) {
      TerminateJobObject(job.get(), 1);
      WaitForSingleObject(process.get(), INFINITE);
      out.timed_out = true;
      break;
    }
  }
  drain();
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);

  if (!out.timed_out && code != 0) {
    // The job's messages tell an end at the processor-time limit from any
    // other end; they may trail the process's end by a moment.
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED detail = nullptr;
    while (GetQueuedCompletionStatus(port.get(), &message, &key, &detail, 100)) {
      if (key != reinterpret_cast<ULONG_PTR>(job.get())) continue;
      if (message == JOB_OBJECT_MSG_END_OF_PROCESS_TIME) out.cpu_limit = true;
      if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO || out.cpu_limit) break;
    }
  }
  // Anything the child started ends with the job (and when the job's
  // handle closes).
  TerminateJobObject(job.get(), 1);

  if (out.timed_out) return out;
  if (const int sig = signal_of_exit_code(code); sig != 0 && !out.cpu_limit) {
    out.signal = sig;
    out.exception_code = code;
  } else if (!out.cpu_limit) {
    out.exit_code = static_cast<int>(code);
  }
  return out;
}

}  // namespace velloran::engine::dwg
