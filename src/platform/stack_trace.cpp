#include "platform/stack_trace.h"

#include <boost/stacktrace.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/code_address.h"


#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace velloran::platform {

namespace {

// Raw frames only: resolving names is slow and is left for when the trace
// is printed.
thread_local boost::stacktrace::stacktrace* tl_last_trace = nullptr;

[[gnu::noinline]] void record_throw() noexcept {
  try {
    // The hook's own frames are dropped by name when the trace is printed.
    auto* trace = new boost::stacktrace::stacktrace(0, 64);
    delete tl_last_trace;
    tl_last_trace = trace;
  } catch (...) {
  }
}

// The standard library's spelled-out template names make a frame several
// lines long; the usual short names read better in a bug report.
std::string shorten(std::string name) {
  static const std::pair<std::string_view, std::string_view> kShort[] = {
      {"std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >", "std::string"},
      {"std::basic_string_view<char, std::char_traits<char> >", "std::string_view"},
      {"std::__cxx11::", "std::"},
      {"std::vector<std::string, std::allocator<std::string > >", "std::vector<std::string>"},
  };
  for (const auto& [from, to] : kShort) {
    for (auto pos = name.find(from); pos != std::string::npos; pos = name.find(from, pos + to.size())) {
      name.replace(pos, from.size(), to);
    }
  }
  return name;
}

struct Frame {
  std::string name;
  std::string where;
};

std::vector<Frame> resolve(const boost::stacktrace::stacktrace& trace) {
  std::vector<Frame> frames;
  for (const auto& frame : trace) {
    Frame f{frame.name(), {}};
    if (f.name.empty()) f.name = describe_code_address(frame.address());
    if (f.name.empty()) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%p", frame.address());
      f.name = buf;
    }
    const std::string file = frame.source_file();
    if (!file.empty()) f.where = " at " + file + ":" + std::to_string(frame.source_line());
    frames.push_back(std::move(f));
  }
  // How many frames the unwinder reports for the hook itself differs between
  // systems (inlining, the Windows link-time wrapper): drop everything up to
  // the hook by name, so that the first frame is the thrower's.
  for (std::size_t i = 0; i < frames.size() && i < 4; ++i) {
    if (frames[i].name.find("cxa_throw") != std::string::npos) {
      frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      break;
    }
  }
  return frames;
}

std::string format(const boost::stacktrace::stacktrace& trace) {
  std::string out = "Traceback (innermost first):";
  std::size_t i = 0;
  for (const Frame& f : resolve(trace)) {
    out += "\n  #" + std::to_string(i++) + " " + shorten(f.name) + f.where;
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
