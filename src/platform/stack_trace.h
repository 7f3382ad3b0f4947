// Stack traces of exceptions, for the log. C++ exceptions carry no trace,
// so every throw on a thread records where it happened; a handler asks for
// the trace of the exception it is handling right after catching it.
#pragma once

#include <string>

namespace velloran::platform {

// The trace recorded when the most recent exception of the calling thread
// was thrown, formatted one frame per line ("#0 function at file:line"),
// innermost first. Empty when no throw has been recorded on this thread.
std::string last_thrown_trace();

// The trace of the calling point, in the same form (for failures that were
// not thrown).
std::string current_trace();

}  // namespace velloran::platform
