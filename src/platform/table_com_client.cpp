#include "platform/table_com_client.h"

#include "autocad/automation.h"

namespace velloran::platform {

namespace {
std::string fold(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}
}  // namespace

std::string unregistered_class_text() { return "无效的类字符串 (HRESULT 0x800401F3)"; }

void TableComClient::register_progid(const std::string& prog_id, AutomationFactory factory) {
  std::lock_guard lock(mutex_);
  table_[fold(prog_id)] = std::move(factory);
}

void TableComClient::unregister_progid(const std::string& prog_id) {
  std::lock_guard lock(mutex_);
  table_.erase(fold(prog_id));
}

void TableComClient::register_active(const std::string& prog_id, AutomationFactory attach) {
  std::lock_guard lock(mutex_);
  active_[fold(prog_id)] = std::move(attach);
}

void TableComClient::revoke_active(const std::string& prog_id) {
  std::lock_guard lock(mutex_);
  active_.erase(fold(prog_id));
}

void TableComClient::clear() {
  std::lock_guard lock(mutex_);
  table_.clear();
  active_.clear();
  requests_.clear();
  active_requests_.clear();
}

void TableComClient::set_available(bool available) { available_ = available; }

std::vector<std::string> TableComClient::create_requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> TableComClient::active_requests() const {
  std::lock_guard lock(mutex_);
  return active_requests_;
}

void TableComClient::initialize_thread() { ++initialize_count_; }

bool TableComClient::available() { return available_.load(); }

std::shared_ptr<autocad::AcadApplication> TableComClient::get_active(const std::string& prog_id) {
  AutomationFactory attach;
  {
    std::lock_guard lock(mutex_);
    active_requests_.push_back(prog_id);
    const std::string key = fold(prog_id);
    auto it = active_.find(key);
    if (it != active_.end()) {
      attach = it->second;
    } else if (table_.find(key) == table_.end()) {
      // As on Windows: the ProgID does not even name a class.
      throw autocad::AutomationError(unregistered_class_text());
    }
  }
  return attach ? attach() : nullptr;
}

std::shared_ptr<autocad::AcadApplication> TableComClient::create(const std::string& prog_id) {
  AutomationFactory factory;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(prog_id);
    auto it = table_.find(fold(prog_id));
    if (it != table_.end()) factory = it->second;
  }
  if (!factory) throw autocad::AutomationError(unregistered_class_text());
  return factory();
}

}  // namespace velloran::platform
