// COM client seam: reaching AutoCAD's automation object from a ProgID on
// the calling (worker) thread, either the instance that is running already
// or a new one.
#pragma once

#include <memory>
#include <string>

namespace velloran::autocad {
class AcadApplication;
}

namespace velloran::platform {

// A busy AutoCAD rejects incoming calls (RPC_E_CALL_REJECTED,
// RPC_E_SERVERCALL_RETRYLATER) instead of queueing them, and COM itself
// does not retry for us. Such a call is repeated after this pause ...
inline constexpr double COM_BUSY_RETRY_INTERVAL = 0.25;
// ... until this many seconds have passed since the first try; then the
// rejection is reported like any other failure.
inline constexpr double COM_BUSY_RETRY_LIMIT = 30.0;

class ComClient {
 public:
  virtual ~ComClient() = default;
  // Initialises COM on the calling thread (single-threaded apartment).
  // Failures are ignored by design: a thread that already has COM is fine.
  virtual void initialize_thread() = 0;
  // False when the automation client facility itself is missing.
  virtual bool available() = 0;
  // The running instance of prog_id's class that the running-object table
  // holds (GetActiveObject), or null when none is registered there. Throws
  // autocad::AutomationBusy when the instance rejects the request as busy,
  // autocad::AutomationError for any other failure.
  virtual std::shared_ptr<autocad::AcadApplication> get_active(const std::string& prog_id) = 0;
  // Creates the automation object registered under prog_id
  // (CoCreateInstance). Throws autocad::AutomationError whose message is the
  // failure's text, autocad::AutomationBusy for a busy rejection.
  virtual std::shared_ptr<autocad::AcadApplication> create(const std::string& prog_id) = 0;
};

}  // namespace velloran::platform
