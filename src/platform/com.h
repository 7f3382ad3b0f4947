// COM client seam: creating AutoCAD's automation object from a ProgID on
// the calling (worker) thread.
#pragma once

#include <memory>
#include <string>

namespace velloran::autocad {
class AcadApplication;
}

namespace velloran::platform {

class ComClient {
 public:
  virtual ~ComClient() = default;
  // Initialises COM on the calling thread (single-threaded apartment).
  // Failures are ignored by design: a thread that already has COM is fine.
  virtual void initialize_thread() = 0;
  // False when the automation client facility itself is missing.
  virtual bool available() = 0;
  // Creates the automation object registered under prog_id. Throws
  // autocad::AutomationError whose message is the failure's text.
  virtual std::shared_ptr<autocad::AcadApplication> create(const std::string& prog_id) = 0;
};

}  // namespace velloran::platform
