// A COM client whose classes are a table of ProgIDs and factories: the
// stand-in COM client on systems without COM, and the client of the tests.
// With nothing registered, creating fails the way Windows fails for a ProgID
// that is not registered (CO_E_CLASSSTRING). A second table stands for the
// running-object table: the instances that are running already, which
// get_active() answers with.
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
  // A running instance under prog_id: get_active() returns what `attach`
  // returns. `attach` may throw autocad::AutomationBusy to stand for a busy
  // instance that rejects the request.
  void register_active(const std::string& prog_id, AutomationFactory attach);
  void revoke_active(const std::string& prog_id);
  // Empties both tables and both request logs.
  void clear();

  // Makes available() answer false, as on a machine without the COM
  // automation client.
  void set_available(bool available);

  int initialize_count() const { return initialize_count_.load(); }
  // Every ProgID passed to create(), in order, successful or not.
  std::vector<std::string> create_requests() const;
  // Every ProgID passed to get_active(), in order, answered or not.
  std::vector<std::string> active_requests() const;

  void initialize_thread() override;
  bool available() override;
  // The running instance; null when none runs under a registered ProgID;
  // fails as create() does for a ProgID registered nowhere.
  std::shared_ptr<autocad::AcadApplication> get_active(const std::string& prog_id) override;
  std::shared_ptr<autocad::AcadApplication> create(const std::string& prog_id) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, AutomationFactory> table_;
  std::map<std::string, AutomationFactory> active_;
  std::vector<std::string> requests_;
  std::vector<std::string> active_requests_;
  std::atomic<bool> available_{true};
  std::atomic<int> initialize_count_{0};
};

}  // namespace velloran::platform
