// Running a piece of a test in a child process, for faults that cannot be
// caused inside the test process itself: permission bits while the suite
// runs as root (root reads every folder), or a file-size limit that must not
// hit the test runner. POSIX only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velloran::test {

struct ChildOptions {
  // When the suite runs as root, switch the child to the user "nobody"
  // (65534) so that permission bits apply to it.
  bool drop_root = false;
  // Largest file the child may write (RLIMIT_FSIZE); 0 for no limit. Writes
  // beyond it fail with EFBIG instead of ending the child.
  long max_file_bytes = 0;
};

// Runs `body` in a forked child and returns the text it returned, or nullopt
// when the child could not be set up or did not finish normally (and always
// on Windows, where tests using this skip).
std::optional<std::string> run_in_child(const std::function<std::string()>& body,
                                        const ChildOptions& options);

}  // namespace velloran::test
