#include "platform/stack_trace.h"

#include <boost/stacktrace.hpp>

#include "platform/code_address.h"


#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace velloran::platform {

namespace {

// Raw frames only: resolving names is slow and is left for when the trace
// is printed.
thread_local boost::stacktrace::stacktrace* tl_last_trace = nullptr;

void record_throw() noexcept {
  try {
    // Skip record_throw and the throw hook itself.
    auto* trace = new boost::stacktrace::stacktrace(2, 64);
    delete tl_last_trace;
    tl_last_trace = trace;
  } catch (...) {
  }
}

std::string format(const boost::stacktrace::stacktrace& trace) {
  std::string out = "Traceback (innermost first):";
  std::size_t i = 0;
  for (const auto& frame : trace) {
    out += "\n  #" + std::to_string(i++) + " ";
    std::string name = frame.name();
    std::string file = frame.source_file();
    if (name.empty()) name = describe_code_address(frame.address());
    if (name.empty()) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%p", frame.address());
      name = buf;
    }
    out += name;
    if (!file.empty()) out += " at " + file + ":" + std::to_string(frame.source_line());
  }
  return out;
}

}  // namespace

std::string last_thrown_trace() { return tl_last_trace ? format(*tl_last_trace) : std::string(); }

std::string current_trace() { return format(boost::stacktrace::stacktrace(1, 64)); }

}  // namespace velloran::platform

// The throw hook. Off Windows it interposes the C++ runtime's __cxa_throw
// (also reaching throws inside the shared runtime, such as the file-system
// library's); the static Windows build wraps it at link time instead.
extern "C" {
#ifdef _WIN32
[[noreturn]] void __real___cxa_throw(void*, void*, void (*)(void*));
[[noreturn]] void __wrap___cxa_throw(void* object, void* type, void (*destructor)(void*)) {
  velloran::platform::record_throw();
  __real___cxa_throw(object, type, destructor);
}
#else
[[noreturn]] void __cxa_throw(void* object, void* type, void (*destructor)(void*)) {
  using Throw = void (*)(void*, void*, void (*)(void*));
  static const Throw real = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
  velloran::platform::record_throw();
  real(object, type, destructor);
  __builtin_unreachable();
}
#endif
}
