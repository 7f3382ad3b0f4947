// The worker's only channel to the UI thread: a FIFO of (kind, payload)
// pairs, safe for one thread posting while another takes.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velloran {

struct WorkerMessage {
  std::string kind;
  std::string payload;
  bool operator==(const WorkerMessage&) const = default;
};

class MessageQueue {
 public:
  void post(std::string_view kind, std::string_view payload) {
    std::lock_guard lock(mutex_);
    items_.push_back(WorkerMessage{std::string(kind), std::string(payload)});
  }
  // Takes the oldest message without waiting.
  std::optional<WorkerMessage> try_take() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    WorkerMessage m = std::move(items_.front());
    items_.pop_front();
    return m;
  }
  bool empty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<WorkerMessage> items_;
};

}  // namespace velloran
