// The body of one batch job, run on the job's worker thread. It reads only
// its arguments and reports through `post`; it touches no window state.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "job/options.h"
#include "platform/clock.h"
#include "platform/com.h"
#include "platform/registry.h"

namespace velloran::job {

// What the worker reaches the outside world through.
struct JobSeams {
  platform::ComClient& com;
  platform::Registry& registry;
  platform::Clock& clock;
};

using PostFn = std::function<void(std::string_view kind, std::string_view payload)>;

// Converts every file in list order and posts "log", "status", "progress"
// messages; "done" is always the last message posted, whatever happens.
void run_convert_worker(const std::string& mode, const std::vector<std::string>& files,
                        const JobOptions& options, const JobSeams& seams, const PostFn& post);

}  // namespace velloran::job
