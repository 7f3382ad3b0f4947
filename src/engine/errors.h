// The engine reports a file it cannot convert with one exception type whose
// text is the user's message (Chinese, ready for the log).
#pragma once

#include <stdexcept>
#include <string>

namespace velloran::engine {

class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace velloran::engine
