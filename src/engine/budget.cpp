/*
 * Fills in and enforces the bounds of one conversion. resolve_limits turns zero fields into
 * defaults, scaling memory and output by the source's size. Budget compares the time elapsed on
 * its own clock, and running totals of charged memory and written output, against those bounds.
 * Past a bound it throws ConversionError with text from the message helpers. BudgetScope puts a
 * Budget in a thread-local slot that current_budget returns and restores the outer one afterwards,
 * so each thread's conversion sees only its own budget.
 */
#include "engine/budget.h"

#include <algorithm>
#include <cstdio>

namespace velloran::engine {

namespace {

// One slot per thread, so conversions running on different threads never see each other's budget;
// null means no budget.
thread_local Budget* t_current = nullptr;

std::string complex_message(const std::string& what) { return "文件过于复杂：" + what + "，已停止转换。"; }

}  // namespace

BudgetLimits resolve_limits(BudgetLimits limits, std::uint64_t source_size) {
  if (limits.time.count() <= 0) limits.time = kDefaultTimeBudget;
  // The product saturates at UINT64_MAX instead of wrapping when source_size times 20 would
  // overflow.
  const std::uint64_t scaled = source_size > UINT64_MAX / kMemoryBudgetPerSourceByte
                                   ? UINT64_MAX
                                   : source_size * kMemoryBudgetPerSourceByte;
  // A 100 MiB source gives 2000 MiB, above the floor; a 10 MiB source gives 200 MiB, so the 1 GiB
  // floor applies.
  const std::uint64_t by_size = std::max(kMinimumMemoryBudget, scaled);
  if (limits.memory == 0) limits.memory = by_size;
  if (limits.output == 0) limits.output = by_size;
  return limits;
}

std::string budget_size_text(std::uint64_t bytes) {
  struct Unit {
    std::uint64_t size;
    const char* name;
  };
  static constexpr Unit kUnits[] = {{std::uint64_t{1} << 30, "GB"}, {std::uint64_t{1} << 20, "MB"}, {1024, "KB"}};
  for (const Unit& u : kUnits) {
    if (bytes < u.size) continue;
    // One decimal where the bound is not whole: "1.5 GB".
    const std::uint64_t tenths = (bytes * 10 + u.size / 2) / u.size;
    char text[48];
    if (tenths % 10 == 0) {
      std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(tenths / 10), u.name);
    } else {
      std::snprintf(text, sizeof text, "%llu.%llu %s", static_cast<unsigned long long>(tenths / 10),
                    static_cast<unsigned long long>(tenths % 10), u.name);
    }
    return text;
  }
  // Below 1024 bytes no unit fits, so the raw count is printed.
  return std::to_string(bytes) + " 字节";
}

std::string time_budget_message(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  std::string amount;
  // Whole seconds print without a decimal; 1500 ms prints as 1.5.
  if (ms % 1000 == 0) {
    amount = std::to_string(ms / 1000) + " 秒";
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f 秒", static_cast<double>(ms) / 1000.0);
    amount = text;
  }
  return complex_message("超出时间上限（" + amount + "）");
}

std::string memory_budget_message(std::uint64_t limit) {
  return complex_message("超出内存上限（" + budget_size_text(limit) + "）");
}

std::string output_budget_message(std::uint64_t limit) {
  return complex_message("输出超出上限（" + budget_size_text(limit) + "）");
}

// Resolving with a size of 0 fills zero memory and output bounds with the 1 GiB floor.
Budget::Budget(BudgetLimits limits) : limits_(resolve_limits(std::move(limits), 0)), start_(now()) {}

std::chrono::steady_clock::time_point Budget::now() const {
  return limits_.clock ? limits_.clock() : std::chrono::steady_clock::now();
}

void Budget::check() {
  // The comparison is strictly greater, so an elapsed time exactly equal to the limit still
  // passes.
  if (now() - start_ > limits_.time) {
    throw ConversionError(ErrorCode::too_complex, time_budget_message(limits_.time));
  }
}

std::chrono::milliseconds Budget::remaining() const {
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(now() - start_);
  return std::max(std::chrono::milliseconds{0}, limits_.time - spent);
}

bool Budget::affords(std::uint64_t bytes) const {
  // Subtracting from the bound, instead of adding to charged_, keeps the sum from overflowing.
  return bytes <= limits_.memory && charged_ <= limits_.memory - bytes;
}

void Budget::charge(std::uint64_t bytes) {
  if (!affords(bytes)) throw ConversionError(ErrorCode::too_complex, memory_budget_message(limits_.memory));
  charged_ += bytes;
}

// Clamped, so releasing more than was charged leaves zero rather than wrapping.
void Budget::release(std::uint64_t bytes) { charged_ -= std::min(bytes, charged_); }

void Budget::charge_output(std::uint64_t bytes) {
  if (bytes > limits_.output || written_ > limits_.output - bytes) {
    throw ConversionError(ErrorCode::too_complex, output_budget_message(limits_.output));
  }
  written_ += bytes;
}

// Saving the outer budget lets the destructor restore it, which is what makes scopes nest.
BudgetScope::BudgetScope(Budget* budget) : previous_(t_current) { t_current = budget; }
BudgetScope::~BudgetScope() { t_current = previous_; }

Budget* current_budget() { return t_current; }

}  // namespace velloran::engine
