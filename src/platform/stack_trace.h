// Stack traces of exceptions, for the log. C++ exceptions carry no trace,
// so every throw records where it happened, kept beside the thrown object
// for as long as that object lives; a handler asks for the trace of the
// exception it is handling (thrown_trace).
#pragma once

#include <cstddef>
#include <exception>
#include <string>

namespace velloran::platform {

// The trace recorded when the most recent exception of the calling thread
// was thrown, formatted one frame per line ("#0 function at file:line"),
// innermost first. Empty when no throw has been recorded on this thread.
std::string last_thrown_trace();

// The trace recorded when `error` was thrown, in the same form. The record
// travels with the exception object itself: exceptions thrown and swallowed
// after it (a clean-up that ignores refusals) do not replace it, and any
// thread holding `error` can read it. Falls back to last_thrown_trace() for
// an exception that has no record (one not derived from std::exception, or
// made without being thrown).
std::string thrown_trace(const std::exception_ptr& error);

// How many thrown exceptions still hold a record; a record ends with its
// exception. For tests.
std::size_t live_trace_records();

// The trace of the calling point, in the same form (for failures that were
// not thrown).
std::string current_trace();

}  // namespace velloran::platform
