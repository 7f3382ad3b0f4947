// A polite stop for velloran-cli: the first SIGTERM or SIGINT (Slurm's
// scancel, Ctrl-C) asks the job to stop, so that the files being converted
// are finished and renamed into place and the report is whole; a second one
// ends the program at once. On Windows the default handling stays.
#pragma once

#include "job/convert_job.h"

namespace velloran::cli {

class StopOnSignal {
 public:
  explicit StopOnSignal(job::JobControl& control);
  ~StopOnSignal();
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

  // The signal that asked for the stop, or 0.
  int signal() const;
};

}  // namespace velloran::cli
