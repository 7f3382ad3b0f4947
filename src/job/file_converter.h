// The seam between the batch and whatever converts one file: AutoCAD or the
// built-in engine. The batch, its messages and its summary are written once
// against it.
#pragma once

#include <cstddef>
#include <string>

namespace velloran::job {

class FileConverter {
 public:
  virtual ~FileConverter() = default;
  // Writes `target` from `source`; throws with the user's message when the
  // file cannot be converted. May be called from several threads at once
  // when max_parallel() is above 1.
  virtual void convert(const std::string& source, const std::string& target) = 0;
  // How many files this converter may work on at the same time. AutoCAD
  // takes one document at a time, on the thread that connected to it.
  virtual std::size_t max_parallel() const = 0;
};

}  // namespace velloran::job
