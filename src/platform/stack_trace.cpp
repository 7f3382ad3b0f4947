#include "platform/stack_trace.h"

#include <boost/stacktrace.hpp>
#include <memory>
#include <mutex>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/code_address.h"


#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace velloran::platform {

namespace {

using Trace = boost::stacktrace::stacktrace;
using Destructor = void (*)(void*);

// Raw frames only: resolving names is slow and is left for when the trace
// is printed.
thread_local std::shared_ptr<const Trace>* tl_last_trace = nullptr;

// The record of each thrown object still alive, by the object's address. The
// runtime destroys an exception object through the destructor handed to
// __cxa_throw; the hook hands it destroy_recorded instead, which ends the
// record together with the object. Exceptions may end on another thread
// (std::exception_ptr), hence one guarded table for all threads. Both are
// left alive at exit, for exceptions that end during static destruction.
struct Record {
  Destructor destructor;  // the object's own; may be null
  std::shared_ptr<const Trace> trace;
};
std::mutex& records_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::unordered_map<const void*, Record>& records() {
  static auto* table = new std::unordered_map<const void*, Record>;
  return *table;
}

void destroy_recorded(void* object) {
  Record record{};
  {
    std::lock_guard lock(records_mutex());
    auto it = records().find(object);
    if (it != records().end()) {
      record = std::move(it->second);
      records().erase(it);
    }
  }
  // Outside the guard: a destructor may throw and catch on its own.
  if (record.destructor) record.destructor(object);
}

// Returns the destructor to hand to the runtime. When the trace cannot be
// kept (no memory) the object keeps its own destructor and no record.
[[gnu::noinline]] Destructor record_throw(void* object, Destructor destructor) noexcept {
  try {
    // The hook's own frames are dropped by name when the trace is printed;
    // made here rather than inside make_shared, so that they stay few.
    std::shared_ptr<const Trace> trace(new Trace(0, 64));
    if (!tl_last_trace) tl_last_trace = new std::shared_ptr<const Trace>;
    *tl_last_trace = trace;
    std::lock_guard lock(records_mutex());
    records()[object] = Record{destructor, std::move(trace)};
    return &destroy_recorded;
  } catch (...) {
    return destructor;
  }
}

std::shared_ptr<const Trace> record_of(const std::exception_ptr& error) {
  if (!error) return nullptr;
  const void* object = nullptr;
  try {
    std::rethrow_exception(error);  // not a throw: records nothing
  } catch (const std::exception& e) {
    // The record is kept under the address of the whole thrown object.
    object = dynamic_cast<const void*>(&e);
  } catch (...) {
  }
  if (!object) return nullptr;
  std::lock_guard lock(records_mutex());
  auto it = records().find(object);
  return it == records().end() ? nullptr : it->second.trace;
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

std::string last_thrown_trace() {
  return tl_last_trace && *tl_last_trace ? format(**tl_last_trace) : std::string();
}

std::string thrown_trace(const std::exception_ptr& error) {
  const auto trace = record_of(error);
  return trace ? format(*trace) : last_thrown_trace();
}

std::size_t live_trace_records() {
  std::lock_guard lock(records_mutex());
  return records().size();
}

std::string current_trace() { return format(boost::stacktrace::stacktrace(1, 64)); }

}  // namespace velloran::platform

// The throw hook. Off Windows it interposes the C++ runtime's __cxa_throw
// (also reaching throws inside the shared runtime, such as the file-system
// library's); the static Windows build wraps it at link time instead.
extern "C" {
#ifdef _WIN32
[[noreturn]] void __real___cxa_throw(void*, void*, void (*)(void*));
[[noreturn]] void __wrap___cxa_throw(void* object, void* type, void (*destructor)(void*)) {
  __real___cxa_throw(object, type, velloran::platform::record_throw(object, destructor));
}
#else
[[noreturn]] void __cxa_throw(void* object, void* type, void (*destructor)(void*)) {
  using Throw = void (*)(void*, void*, void (*)(void*));
  static const Throw real = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
  real(object, type, velloran::platform::record_throw(object, destructor));
  __builtin_unreachable();
}
#endif
}
