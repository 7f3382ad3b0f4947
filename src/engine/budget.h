// What one conversion may spend: time, memory and output. Every conversion
// has a budget, whatever its input, so that a hostile or broken file ends
// that file with a message that names the bound, and the batch goes on.
//
// The budget is checked in our own code: the readers, the expansion of
// inserts and text, the PDF interpreter and the writers call check() as a
// cancellation point in each of their loops, and charge() the memory of
// what grows with the input (inflated streams, decoded images, collected
// paths, laid-out text) before they allocate it. The accounting counts
// what the input makes us hold, not the process: several conversions run
// at once on one process (velloran-cli --jobs, the window's worker beside
// the GUI), and each must be stopped for its own file alone. A DWG is
// decoded by a library that cannot be interrupted; it runs in a worker
// process (dwg/worker.h) that the system stops at the same limits.
//
// The budget of a conversion is installed for its thread (BudgetScope);
// the free functions below reach it, and do nothing on a thread without
// one, so that code used outside conversions (the frame finder's tests,
// the benchmarks) needs no budget.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/errors.h"

namespace velloran::engine {

// The bounds of one conversion. Zero means the default.
struct BudgetLimits {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Wall-clock time from the start of the conversion: 120 s by default,
  // ten times what the slowest drawing of our corpus needs on a slow
  // machine, and short enough that a frozen file does not stop a batch.
  std::chrono::milliseconds time{0};
  // Memory charged by the stages: by default the larger of 1 GB and 20
  // times the source's size. A drawing's model and its page hold a few
  // times its file; 20 leaves room for heavy hatches and fonts.
  std::uint64_t memory = 0;
  // Bytes written (the PDF or the DXF and its images): the same default as
  // memory, since the output is held whole before it is written.
  std::uint64_t output = 0;
  // The time source; steady_clock when empty. Tests inject their own.
  Clock clock;
};

inline constexpr std::chrono::milliseconds kDefaultTimeBudget{120'000};
inline constexpr std::uint64_t kMinimumMemoryBudget = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kMemoryBudgetPerSourceByte = 20;

// The limits with their defaults filled in for a source of `source_size`
// bytes.
BudgetLimits resolve_limits(BudgetLimits limits, std::uint64_t source_size);

// "1 GB", "1.5 GB", "300 MB", "512 KB": a bound as the messages name it.
std::string budget_size_text(std::uint64_t bytes);

// The user's texts when a bound is reached:
// "文件过于复杂：超出时间上限（120 秒），已停止转换。"
std::string time_budget_message(std::chrono::milliseconds limit);
// "文件过于复杂：超出内存上限（1 GB），已停止转换。"
std::string memory_budget_message(std::uint64_t limit);
// "文件过于复杂：输出超出上限（1 GB），已停止转换。"
std::string output_budget_message(std::uint64_t limit);

class Budget {
 public:
  // `limits` as resolve_limits leaves them (zeros are taken as defaults
  // for an empty source).
  explicit Budget(BudgetLimits limits);

  const BudgetLimits& limits() const { return limits_; }

  // The cancellation point: throws ConversionError (too_complex) with the
  // time message once the time is spent.
  void check();
  // Time left, never negative (the DWG worker's limit).
  std::chrono::milliseconds remaining() const;

  // Memory about to be held: throws with the memory message when the
  // charged total would pass the bound, before the caller allocates.
  void charge(std::uint64_t bytes);
  // Memory given back.
  void release(std::uint64_t bytes);
  // Whether `bytes` more would fit, for a stage that leaves one object out
  // (and reports it) rather than ending the file.
  bool affords(std::uint64_t bytes) const;
  std::uint64_t charged() const { return charged_; }

  // Output about to be written: throws with the output message past the
  // bound.
  void charge_output(std::uint64_t bytes);

 private:
  std::chrono::steady_clock::time_point now() const;

  BudgetLimits limits_;
  std::chrono::steady_clock::time_point start_;
  std::uint64_t charged_ = 0;
  std::uint64_t written_ = 0;
};

// Makes `budget` the current one of this thread for its lifetime; scopes
// nest (the previous budget returns).
class BudgetScope {
 public:
  explicit BudgetScope(Budget* budget);
  ~BudgetScope();
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

 private:
  Budget* previous_;
};

// This thread's budget, or null.
Budget* current_budget();

namespace budget {
// Budget::check on this thread's budget; nothing without one.
inline void check() {
  if (Budget* b = current_budget()) b->check();
}
inline void charge(std::uint64_t bytes) {
  if (Budget* b = current_budget()) b->charge(bytes);
}
inline void release(std::uint64_t bytes) {
  if (Budget* b = current_budget()) b->release(bytes);
}
inline bool affords(std::uint64_t bytes) {
  Budget* b = current_budget();
  return !b || b->affords(bytes);
}
inline void charge_output(std::uint64_t bytes) {
  if (Budget* b = current_budget()) b->charge_output(bytes);
}
}  // namespace budget

// Memory held for as long as the object lives: charged at once, released
// at the end.
class BudgetCharge {
 public:
  explicit BudgetCharge(std::uint64_t bytes) : budget_(current_budget()), bytes_(bytes) {
    if (budget_) budget_->charge(bytes_);
  }
  ~BudgetCharge() {
    if (budget_) budget_->release(bytes_);
  }
  BudgetCharge(const BudgetCharge&) = delete;
  BudgetCharge& operator=(const BudgetCharge&) = delete;

 private:
  Budget* budget_;
  std::uint64_t bytes_;
};

}  // namespace velloran::engine
