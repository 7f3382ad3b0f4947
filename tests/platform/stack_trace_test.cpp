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

[[gnu::noinline]] void raise_from_a_named_function(int depth) {
  if (depth == 0) throw std::runtime_error("boom");
  raise_from_a_named_function(depth - 1);
}

[[gnu::noinline]] void let_the_library_throw() {
  // Thrown inside the C++ runtime's own code, not ours.
  std::filesystem::file_size("/no/such/file/anywhere");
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
