#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace velloran::platform {

namespace {
class SteadyClock final : public Clock {
 public:
  double now() override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }
  void sleep(double seconds) override {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
};
}  // namespace

Clock& real_clock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace velloran::platform
