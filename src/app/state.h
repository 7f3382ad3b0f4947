#pragma once

#include <string>
#include <vector>

namespace velloran {

// The run state. UI thread only.
struct State {
  std::vector<std::string> files;  // absolute paths, unique, in list order
  bool user_set_output = false;    // output folder locked by the user
  bool running = false;            // a job runs until its "done" is handled
};

}  // namespace velloran
