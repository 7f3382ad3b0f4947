// A COM client whose classes are a table of ProgIDs and factories: the
// stand-in COM client on systems without COM, and the client of the tests.
// With nothing registered, creating fails the way Windows fails for a ProgID
// that is not registered (CO_E_CLASSSTRING).
//
// Thread safety: tests register on one thread while the job's worker creates
// on another; the table is guarded, and a factory runs outside the guard.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com.h"

namespace velloran::platform {

using AutomationFactory = std::function<std::shared_ptr<autocad::AcadApplication>()>;

// The failure text of an unregistered ProgID, with its HRESULT in
// hexadecimal as the Windows client renders COM failures.
std::string unregistered_class_text();

class TableComClient final : public ComClient {
 public:
  // ProgIDs compare without regard to ASCII letter case, as on Windows.
  // A factory may throw autocad::AutomationError to fail the creation.
  void register_progid(const std::string& prog_id, AutomationFactory factory);
  void unregister_progid(const std::string& prog_id);
  void clear();

  // Makes available() answer false, as on a machine without the COM
  // automation client.
  void set_available(bool available);

  int initialize_count() const { return initialize_count_.load(); }
  // Every ProgID passed to create(), in order, successful or not.
  std::vector<std::string> create_requests() const;

  void initialize_thread() override;
  bool available() override;
  std::shared_ptr<autocad::AcadApplication> create(const std::string& prog_id) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, AutomationFactory> table_;
  std::vector<std::string> requests_;
  std::atomic<bool> available_{true};
  std::atomic<int> initialize_count_{0};
};

}  // namespace velloran::platform
