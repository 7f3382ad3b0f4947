#include "engine/model/entity_list.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

namespace velloran::engine {
namespace {

TEST(ChunkedList, IndexAndIterationAgreeAcrossChunkBoundaries) {
  ChunkedList<int> list;
  const int n = 20'000;  // past the doubling chunks into the fixed-size ones
  for (int i = 0; i < n; ++i) list.push_back(i);
  ASSERT_EQ(list.size(), static_cast<std::size_t>(n));
  int expected = 0;
  for (int v : list) EXPECT_EQ(v, expected++) << "iteration";
  EXPECT_EQ(expected, n);
  for (int i : {0, 7, 8, 23, 24, 8183, 8184, 12279, 12280, n - 1}) EXPECT_EQ(list[i], i) << i;
  EXPECT_EQ(list.back(), n - 1);
  EXPECT_THROW((void)list.at(n), std::out_of_range);
}

TEST(ChunkedList, EntitiesStayInPlaceWhileTheListGrows) {
  ChunkedList<int> list;
  int* first = &list.emplace_back(1);
  int* tenth = nullptr;
  for (int i = 2; i <= 10'000; ++i) {
    int& v = list.emplace_back(i);
    if (i == 10) tenth = &v;
  }
  EXPECT_EQ(first, &list[0]);
  EXPECT_EQ(tenth, &list[9]);
}

TEST(ChunkedList, PopCopyAndAssignKeepTheOrder) {
  ChunkedList<int> list;
  for (int i = 0; i < 25; ++i) list.push_back(i);
  for (int i = 0; i < 2; ++i) list.pop_back();  // empties the third chunk (8 + 16 + 1)
  EXPECT_EQ(list.size(), 23u);
  EXPECT_EQ(list.back(), 22);
  ChunkedList<int> copy = list;
  for (int i = 23; i < 100; ++i) copy.push_back(i);  // a copy grows as the original would
  for (int i = 0; i < 100; ++i) ASSERT_EQ(copy[i], i);
  EXPECT_EQ(list.size(), 23u);

  std::vector<int> v(50);
  std::iota(v.begin(), v.end(), 100);
  list = v;
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list[0], 100);
  EXPECT_EQ(list[49], 149);
  list = {1, 2, 3};
  EXPECT_EQ(std::vector<int>(list.begin(), list.end()), (std::vector<int>{1, 2, 3}));
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
}

}  // namespace
}  // namespace velloran::engine
