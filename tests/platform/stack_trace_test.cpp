#include "platform/stack_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace velloran::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

[[gnu::noinline]] void raise_from_a_named_function(int depth) {
  if (depth == 0) throw std::runtime_error("boom");
  raise_from_a_named_function(depth - 1);
}

[[gnu::noinline]] void let_the_library_throw() {
  // Thrown inside the C++ runtime's own code, not ours.
  std::filesystem::file_size("/no/such/file/anywhere");
}

// An exception type whose std::exception part does not start the object.
struct Coded {
  virtual ~Coded() = default;
  long code = 0x80004005L;
};
struct CodedError : Coded, std::runtime_error {
  CodedError() : std::runtime_error("coded") {}
};

[[gnu::noinline]] void throw_plain() { throw std::runtime_error("plain"); }
[[gnu::noinline]] void throw_coded() { throw CodedError(); }
[[gnu::noinline]] void throw_nested() {
  try {
    throw std::runtime_error("cause");
  } catch (...) {
    std::throw_with_nested(std::runtime_error("outer"));
  }
}

// A clean-up that ignores a refusal, as the AutoCAD sequences do.
[[gnu::noinline]] void swallowing_cleanup() {
  try {
    throw std::runtime_error("refused during the clean-up");
  } catch (const std::exception&) {
  }
}

TEST(StackTraceTest, TraceStaysWithItsExceptionThroughALaterSwallowedThrow) {
  struct Case {
    const char* thrower;
    void (*raise)();
  };
  const Case cases[] = {{"throw_plain", throw_plain}, {"throw_coded", throw_coded}, {"throw_nested", throw_nested}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thrower);
    const std::size_t records_before = live_trace_records();
    std::exception_ptr error;
    std::string trace;
    try {
      c.raise();
    } catch (...) {
      error = std::current_exception();
      swallowing_cleanup();
      trace = thrown_trace(std::current_exception());
    }
    EXPECT_THAT(trace, HasSubstr("(anonymous namespace)::" + std::string(c.thrower)));
    EXPECT_THAT(trace, Not(HasSubstr("swallowing_cleanup")));
    EXPECT_THAT(last_thrown_trace(), HasSubstr("swallowing_cleanup")) << "the thread's last throw is the clean-up's";

    // Readable wherever the exception travels.
    std::string elsewhere;
    std::thread([&] { elsewhere = thrown_trace(error); }).join();
    EXPECT_EQ(elsewhere, trace);

    // The record ends with the exception.
    EXPECT_GT(live_trace_records(), records_before);
    error = nullptr;
    EXPECT_EQ(live_trace_records(), records_before);
  }
}

TEST(StackTraceTest, RecordsWhereAnExceptionWasThrown) {
  std::string trace;
  try {
    raise_from_a_named_function(2);
  } catch (const std::exception&) {
    trace = last_thrown_trace();
  }
  EXPECT_THAT(trace, HasSubstr("#0 velloran::platform::(anonymous namespace)::raise_from_a_named_function(int)"));
#ifndef _WIN32
  // Source lines come from the debugging information (none is read on Windows).
  EXPECT_THAT(trace, HasSubstr("stack_trace_test.cpp:"));
#endif
  EXPECT_THAT(trace, HasSubstr("RecordsWhereAnExceptionWasThrown"));
}

TEST(StackTraceTest, ReachesThrowsInsideTheRuntimeAndStaysPerThread) {
  std::string trace;
  try {
    let_the_library_throw();
  } catch (const std::exception&) {
    trace = last_thrown_trace();
  }
  EXPECT_THAT(trace, HasSubstr("let_the_library_throw"));

  // Another thread's throws do not replace this thread's record.
  std::thread([] {
    try {
      raise_from_a_named_function(0);
    } catch (...) {
    }
  }).join();
  EXPECT_EQ(last_thrown_trace(), trace);
}

}  // namespace
}  // namespace velloran::platform
