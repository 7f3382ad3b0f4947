// Time seam: every wait, poll and time-out of the program goes through a
// Clock so that tests can run a 60 s time-out in microseconds.
#pragma once

namespace velloran::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a monotonic scale; only differences are meaningful.
  virtual double now() = 0;
  virtual void sleep(double seconds) = 0;
};

// The wall clock of the running program (steady clock, real sleeps).
Clock& real_clock();

// A clock whose sleep advances time at once. Single-threaded use only.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(double start = 1000.0) : now_(start) {}
  double now() override { return now_; }
  void sleep(double seconds) override {
    if (seconds > 0) now_ += seconds;
    slept_ += seconds > 0 ? seconds : 0;
    ++sleeps_;
  }
  void advance(double seconds) { now_ += seconds; }
  double total_slept() const { return slept_; }
  int sleep_count() const { return sleeps_; }

 private:
  double now_;
  double slept_ = 0;
  int sleeps_ = 0;
};

}  // namespace velloran::platform
