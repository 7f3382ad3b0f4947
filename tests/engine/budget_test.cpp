#include "engine/budget.h"

#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace velloran::engine {
namespace {

constexpr std::uint64_t kMB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGB = std::uint64_t{1} << 30;

TEST(Budget, DefaultsFollowTheSourcesSize) {
  const BudgetLimits small = resolve_limits({}, 3000);
  EXPECT_EQ(small.time, std::chrono::seconds(120));
  EXPECT_EQ(small.memory, kGB);
  EXPECT_EQ(small.output, kGB);
  // Twenty times a 100 MB drawing passes the 1 GB floor.
  EXPECT_EQ(resolve_limits({}, 100 * kMB).memory, 2000 * kMB);
  // What the job sets stays, and no size overflows the rule.
  BudgetLimits set;
  set.time = std::chrono::seconds(5);
  set.memory = 512 * kMB;
  const BudgetLimits kept = resolve_limits(set, UINT64_MAX / 2);
  EXPECT_EQ(kept.time, std::chrono::seconds(5));
  EXPECT_EQ(kept.memory, 512 * kMB);
  EXPECT_EQ(kept.output, UINT64_MAX);
}

TEST(Budget, BoundsAreNamedAsTheUserSetThem) {
  const std::pair<std::uint64_t, const char*> sizes[] = {
      {kGB, "1 GB"}, {3 * kGB / 2, "1.5 GB"}, {300 * kMB, "300 MB"}, {512 * 1024, "512 KB"}, {100, "100 字节"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(budget_size_text(bytes), text) << bytes;
  EXPECT_EQ(time_budget_message(std::chrono::milliseconds(1500)), "文件过于复杂：超出时间上限（1.5 秒），已停止转换。");
  EXPECT_EQ(memory_budget_message(kGB), "文件过于复杂：超出内存上限（1 GB），已停止转换。");
  EXPECT_EQ(output_budget_message(2 * kGB), "文件过于复杂：输出超出上限（2 GB），已停止转换。");
}

TEST(Budget, TimeRunsOutAtTheFirstCancellationPointPastIt) {
  auto now = std::chrono::steady_clock::time_point{};
  BudgetLimits limits;
  limits.time = std::chrono::seconds(10);
  limits.clock = [&now] { return now; };
  Budget budget(limits);
  now += std::chrono::seconds(4);
  EXPECT_NO_THROW(budget.check());
  EXPECT_EQ(budget.remaining(), std::chrono::seconds(6));
  now += std::chrono::seconds(6);
  EXPECT_NO_THROW(budget.check());  // exactly at the bound: still within it
  now += std::chrono::milliseconds(1);
  try {
    budget.check();
    ADD_FAILURE() << "no stop past the time";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.code(), ErrorCode::too_complex);
    EXPECT_EQ(std::string(e.what()), "文件过于复杂：超出时间上限（10 秒），已停止转换。");
  }
  EXPECT_EQ(budget.remaining(), std::chrono::milliseconds(0));
}

TEST(Budget, MemoryAndOutputStopBeforeTheBoundIsPassed) {
  BudgetLimits limits;
  limits.memory = 10 * kMB;
  limits.output = 4 * kMB;
  Budget budget(limits);
  budget.charge(6 * kMB);
  EXPECT_TRUE(budget.affords(4 * kMB));
  EXPECT_FALSE(budget.affords(4 * kMB + 1));
  EXPECT_FALSE(budget.affords(UINT64_MAX));
  EXPECT_THROW(budget.charge(5 * kMB), ConversionError);
  EXPECT_EQ(budget.charged(), 6 * kMB);  // a refused charge holds nothing
  budget.release(6 * kMB);
  budget.charge(10 * kMB);
  budget.release(UINT64_MAX);  // never below zero
  EXPECT_EQ(budget.charged(), 0u);

  budget.charge_output(3 * kMB);
  try {
    budget.charge_output(2 * kMB);
    ADD_FAILURE() << "no stop past the output";
  } catch (const ConversionError& e) {
    EXPECT_EQ(std::string(e.what()), "文件过于复杂：输出超出上限（4 MB），已停止转换。");
  }
}

TEST(Budget, EachThreadSeesTheBudgetOfItsConversion) {
  EXPECT_EQ(current_budget(), nullptr);
  EXPECT_NO_THROW(budget::charge(UINT64_MAX));  // no budget: nothing is counted
  BudgetLimits limits;
  limits.memory = kMB;
  Budget outer(limits), inner(limits);
  {
    BudgetScope a(&outer);
    {
      BudgetScope b(&inner);
      EXPECT_EQ(current_budget(), &inner);
      const BudgetCharge held(kMB);
      EXPECT_EQ(inner.charged(), kMB);
      EXPECT_FALSE(budget::affords(1));
    }
    EXPECT_EQ(inner.charged(), 0u);  // given back with the charge
    EXPECT_EQ(current_budget(), &outer);
  }
  EXPECT_EQ(current_budget(), nullptr);
}

}  // namespace
}  // namespace velloran::engine
