// A virtual clock with events: wraps platform::VirtualClock (which keeps the
// time and counts the sleeps) and runs scheduled actions at the end of a
// given sleep, so that a test can make a file appear or grow while the code
// under test is polling for it. Single-threaded, like the clock it wraps.
#pragma once

#include <functional>
#include <vector>

#include "platform/clock.h"

namespace velloran::test {

class HookedClock final : public platform::Clock {
 public:
  explicit HookedClock(platform::VirtualClock& inner) : inner_(inner) {}

  double now() override { return inner_.now(); }
  void sleep(double seconds) override {
    inner_.sleep(seconds);
    ++sleeps_;
    std::vector<std::function<void()>> due;
    for (auto it = events_.begin(); it != events_.end();) {
      if (it->at_sleep <= sleeps_) {
        due.push_back(std::move(it->action));
        it = events_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& action : due) action();
  }

  // Runs `action` right after the n-th sleep from now (n >= 1).
  void after_sleeps(int n, std::function<void()> action) {
    events_.push_back({sleeps_ + n, std::move(action)});
  }

 private:
  struct Event {
    long at_sleep;
    std::function<void()> action;
  };
  platform::VirtualClock& inner_;
  long sleeps_ = 0;
  std::vector<Event> events_;
};

}  // namespace velloran::test
