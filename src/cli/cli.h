// velloran-cli: the window's jobs from the command line. The same job code,
// path rules, option rules and messages as the window; only the reporting
// differs (one line or one JSON object per source).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/host.h"

namespace velloran::cli {

// Exit status: 0 every source converted or skipped, 1 at least one failed,
// 2 bad usage or a refused option value (message on `err`, nothing written).
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, platform::Host& host,
            bool progress_on_err);

}  // namespace velloran::cli
