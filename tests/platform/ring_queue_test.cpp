// The queue that carries buffers to and from the sound device: first in,
// first out across its wrap-around and its growth, and no new memory once
// it has held its largest number of elements.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

#include "platform/ring_queue.h"

namespace {

struct Pattern {
  const char* name;
  int rounds;
  int pushes;  // per round
  int pops;    // per round, at most what the queue holds
};

// Against std::deque, which keeps the same order by definition.
class RingQueueOrder : public ::testing::TestWithParam<Pattern> {};

TEST_P(RingQueueOrder, KeepsTheOrderOfADeque) {
  const Pattern& p = GetParam();
  TRingQueue<std::string> ring;
  std::deque<std::string> expected;
  int next = 0;
  for (int r = 0; r < p.rounds; ++r) {
    for (int i = 0; i < p.pushes; ++i, ++next) {
      ring.push_back(std::to_string(next));
      expected.push_back(std::to_string(next));
    }
    for (int i = 0; i < p.pops && !expected.empty(); ++i) {
      ASSERT_EQ(ring.front(), expected.front());
      ring.pop_front();
      expected.pop_front();
    }
    ASSERT_EQ(ring.size(), expected.size());
    ASSERT_TRUE(std::equal(ring.begin(), ring.end(), expected.begin(), expected.end()));
    if (!expected.empty()) ASSERT_EQ(ring.back(), expected.back());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, RingQueueOrder,
    ::testing::Values(Pattern{"Steady", 100, 3, 3}, Pattern{"GrowsWhileWrapped", 40, 5, 3},
                      Pattern{"FillsThenDrains", 2, 70, 70}, Pattern{"OneAtATime", 50, 1, 1},
                      Pattern{"Bursts", 30, 17, 16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RingQueue, PushFrontGoesBeforeTheFrontAcrossTheWrap) {
  TRingQueue<int> ring;
  std::deque<int> expected;
  for (int i = 0; i < 40; ++i) {
    if (i % 3 == 0) {
      ring.push_front(i);
      expected.push_front(i);
    } else {
      ring.push_back(i);
      expected.push_back(i);
    }
    if (i % 5 == 4) {
      ring.pop_front();
      expected.pop_front();
    }
  }
  EXPECT_TRUE(std::equal(ring.begin(), ring.end(), expected.begin(), expected.end()));
}

TEST(RingQueue, ClearKeepsTheMemoryAndStartsAfresh) {
  TRingQueue<int> ring;
  for (int i = 0; i < 20; ++i) ring.push_back(i);
  for (int i = 0; i < 7; ++i) ring.pop_front();
  const int* slots = &ring.At(0) - 7;  // the first slot
  ring.clear();
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(ring.begin(), ring.end());
  for (int i = 0; i < 30; ++i) ring.push_back(100 + i);
  EXPECT_EQ(ring.front(), 100);
  EXPECT_EQ(ring.back(), 129);
  // 30 elements fit in the 32 slots it grew to before: the same memory.
  EXPECT_EQ(&ring.At(0), slots);
}

}  // namespace
