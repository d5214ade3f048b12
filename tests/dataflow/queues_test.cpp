// The operation list and the buffer queue.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <numeric>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/OWLock.h"
#include "dataflow/OWOperations.h"
#include "dataflow/SLBufferQueue.h"
#include "dataflow/SLOperationList.h"
#include "dataflow/SLRealBuffer.h"
#include "tests/dataflow/clocks_test_support.h"

namespace {

using namespace std::chrono_literals;
using clocktest::kHang;
using clocktest::WaitUntil;

// ---------------------------------------------------------------------------
// Operation list

std::vector<IOWNotifyOperation> MakeOperations(int n) {
  // Right after this the vector holds the sole reference to each operation, so a reference count
  // of 1 later means that no list still has it.
  std::vector<IOWNotifyOperation> operations;
  for (int i = 0; i < n; ++i) operations.push_back(MakePtr<TOWNotifyOperation>());
  return operations;
}

// Pops everything; the positions in `from` of what came out.
std::vector<int> Drain(TSLOperationList& list, const std::vector<IOWNotifyOperation>& from) {
  // The loop ends at the first null pop, which an empty list gives, so the list is used up
  // afterwards. An operation that is not in `from` shows as -1, which no expected order contains.
  std::vector<int> order;
  while (IOWNotifyOperation op = list.PopFront()) {
    int index = -1;
    for (std::size_t i = 0; i < from.size(); ++i) {
      if (from[i] == op) index = static_cast<int>(i);
    }
    order.push_back(index);
  }
  return order;
}

// `operation` is an index into the six operations the test makes, so it must stay within 0 to 5.
// `countAfter` is what the push itself must return.
struct ListStep {
  enum Kind { Front, Back, BackKeepLast } kind;
  int operation;
  int countAfter;
};

struct ListCase {
  const char* name;
  std::vector<ListStep> steps;
  std::vector<int> drained;
};

class OperationListOrder : public ::testing::TestWithParam<ListCase> {};

TEST_P(OperationListOrder, PushesCountAndPopsInOrder) {
  const auto operations = MakeOperations(6);
  TSLOperationList list;
  for (const ListStep& step : GetParam().steps) {
    const IOWNotifyOperation& op = operations[static_cast<std::size_t>(step.operation)];
    // Both back kinds go through PushBack; its second argument is true for BackKeepLast alone, and
    // then the new operation replaces what was queued.
    const int count = step.kind == ListStep::Front
                          ? list.PushFront(op)
                          : list.PushBack(op, step.kind == ListStep::BackKeepLast);
    EXPECT_EQ(count, step.countAfter);
  }
  EXPECT_EQ(Drain(list, operations), GetParam().drained);
  EXPECT_EQ(list.PopFront(), nullptr);
  EXPECT_EQ(list.Count(), 0);
}

// In KeepOnlyLastDropsTheRest the list is 1, 0, 2 after three pushes. Pushing 3 with the keep-last
// flag leaves 3 alone and returns 1, then 4 goes behind it and returns 2, so 3, 4 come out.
INSTANTIATE_TEST_SUITE_P(
    SLOperationList, OperationListOrder,
    ::testing::Values(
        ListCase{"BackIsFirstInFirstOut",
                 {{ListStep::Back, 0, 1}, {ListStep::Back, 1, 2}, {ListStep::Back, 2, 3}},
                 {0, 1, 2}},
        ListCase{"FrontGoesAhead",
                 {{ListStep::Back, 0, 1},
                  {ListStep::Back, 1, 2},
                  {ListStep::Front, 2, 3},
                  {ListStep::Front, 3, 4}},
                 {3, 2, 0, 1}},
        ListCase{"KeepOnlyLastDropsTheRest",
                 {{ListStep::Back, 0, 1},
                  {ListStep::Front, 1, 2},
                  {ListStep::Back, 2, 3},
                  {ListStep::BackKeepLast, 3, 1},
                  {ListStep::Back, 4, 2}},
                 {3, 4}},
        ListCase{"KeepOnlyLastOnEmpty", {{ListStep::BackKeepLast, 5, 1}}, {5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SLOperationList, EmptyOperationsAreNotQueued) {
  TSLOperationList list;
  EXPECT_EQ(list.PushBack(nullptr), 0);
  EXPECT_EQ(list.PushFront(nullptr), 0);
  list.PushBack(MakePtr<TOWNotifyOperation>());
  // The flag must not take effect for a null operation: the one queued before stays, and the
  // returned count is still 1.
  EXPECT_EQ(list.PushBack(nullptr, true), 1);
  EXPECT_EQ(list.Count(), 1);
}

TEST(SLOperationList, ClearReleasesTheOperations) {
  TSLOperationList list;
  const auto operations = MakeOperations(3);
  for (const auto& op : operations) list.PushBack(op);
  // One reference belongs to the vector and one to the list.
  EXPECT_EQ(operations[1]->RefCount(), 2);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  for (const auto& op : operations) EXPECT_EQ(op->RefCount(), 1);
  {
    // The inner scope ends the list's life without a Clear, so the destructor has to give up the
    // reference too.
    TSLOperationList dying;
    dying.PushBack(operations[0]);
    EXPECT_EQ(operations[0]->RefCount(), 2);
  }
  EXPECT_EQ(operations[0]->RefCount(), 1);
}

TEST(SLOperationList, UsesTheComponentsLock) {
  auto lock = std::make_shared<TOWLock>();
  TSLOperationList list(lock);
  // A list given a lock shares that very object, while one built without a lock makes its own.
  EXPECT_EQ(list.Lock(), lock);
  TSLOperationList own;
  EXPECT_NE(own.Lock(), nullptr);
  EXPECT_NE(own.Lock(), lock);
  // The component's own thread, holding its lock (even to stop), may use
  // the list.
  auto stop = lock->StopLock();
  // A refused push returns 0, so the 1 shows that a stop lock held by the calling thread does not
  // shut that thread out. The next test holds it on another thread.
  EXPECT_EQ(list.PushBack(MakePtr<TOWNotifyOperation>()), 1);
  EXPECT_NE(list.PopFront(), nullptr);
}

TEST(SLOperationList, DoesNothingWhileTheComponentStops) {
  auto lock = std::make_shared<TOWLock>();
  TSLOperationList list(lock);
  const auto operations = MakeOperations(3);
  list.PushBack(operations[0]);
  list.PushBack(operations[1]);

  // `stopping` tells the test that the other thread has the stop lock, and `finish` lets that
  // thread give it up. Without the first wait the pushes could run before the stop and succeed.
  std::binary_semaphore stopping{0}, finish{0};
  std::thread stopper([&] {
    auto stop = lock->StopLock();
    stopping.release();
    // The wait is bounded, so the lock is given up in the end even if `finish` is not released.
    finish.try_acquire_for(kHang);
  });
  ASSERT_TRUE(stopping.try_acquire_for(kHang));
  // Two operations are queued here, so 0 means refused and is not the list's length. Count gives 0
  // as well for as long as the other thread holds the stop lock.
  EXPECT_EQ(list.PushBack(operations[2]), 0);
  // Had this push been carried out, it would have dropped both queued operations; the check after
  // the join would show it.
  EXPECT_EQ(list.PushBack(operations[2], true), 0);
  EXPECT_EQ(list.PushFront(operations[2]), 0);
  EXPECT_EQ(list.PopFront(), nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  finish.release();
  stopper.join();

  // Nothing was changed while refused.
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(Drain(list, operations), (std::vector<int>{0, 1}));
}

// ---------------------------------------------------------------------------
// Buffer queue

// A real buffer holding first, first + 1, ...
ISLRealBuffer Numbers(std::size_t count, double first) {
  // Consecutive values let a test tell an element's place in the stream from its value: Numbers(3,
  // 5) holds 5, 6, 7.
  std::vector<double> values(count);
  std::iota(values.begin(), values.end(), first);
  return MakePtr<TSLRealBuffer>(values.data(), count);
}

// Queues buffers of these sizes numbered on from 0 across buffers.
void Fill(TSLBufferQueue& queue, const std::vector<std::size_t>& sizes, double first = 0) {
  // Sizes 3 and 2 queue 0, 1, 2 and then 3, 4. A size of 0 queues an empty buffer and leaves the
  // numbering where it was.
  for (std::size_t size : sizes) {
    queue.Add(Numbers(size, first));
    first += static_cast<double>(size);
  }
}

// `buffersLeft` includes a buffer that is partly read: taking 3 from two buffers of 4 leaves 2,
// and one element more leaves 1.
struct ReadStep {
  std::size_t n;
  bool succeeds;
  std::size_t buffersLeft;
};

struct ReadCase {
  const char* name;
  std::vector<std::size_t> sizes;
  std::vector<ReadStep> reads;
};

class BufferQueueRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(BufferQueueRead, CopiesTheOldestElementsAcrossBuffers) {
  const ReadCase& c = GetParam();
  TSLBufferQueue queue;
  Fill(queue, c.sizes);
  // `left` and `next` model the queue: how many elements are unread, and the value the oldest of
  // them has. They move on after successful reads alone.
  std::size_t left = std::accumulate(c.sizes.begin(), c.sizes.end(), std::size_t{0});
  double next = 0;
  for (const ReadStep& step : c.reads) {
    SCOPED_TRACE("reading " + std::to_string(step.n));
    // The target starts with two odd values, so a refused read that touched it would be seen, and
    // a successful one has to change its size to the number read.
    auto into = Numbers(2, -100);
    ASSERT_EQ(queue.Read(step.n, *into), step.succeeds);
    EXPECT_EQ(queue.BufferCount(), step.buffersLeft);
    if (!step.succeeds) {
      EXPECT_EQ(into->Count(), 2u);  // untouched
      EXPECT_EQ(into->GetElement(0), -100);
      EXPECT_EQ(queue.Collected(), left);
      continue;
    }
    // Reading nothing succeeds even on an empty queue, and what it does to the target is left open
    // here.
    if (step.n == 0) continue;
    ASSERT_EQ(into->Count(), step.n);
    for (std::size_t i = 0; i < step.n; ++i) {
      ASSERT_EQ(into->GetElement(i), next + static_cast<double>(i)) << "element " << i;
    }
    next += static_cast<double>(step.n);
    left -= step.n;
    EXPECT_EQ(queue.Collected(), left);
  }
}

// In FromAnOffsetAcrossSeveral the buffers hold 3, 2, 5 and 4. Reading 1 leaves 2 in the first;
// reading 8 takes those 2, the next 2 and 4 of the 5, leaving two buffers; the last 5 are the
// remaining 1 and the final 4.
INSTANTIATE_TEST_SUITE_P(
    SLBufferQueue, BufferQueueRead,
    ::testing::Values(
        ReadCase{"WithinTheFirstBuffer", {4, 4}, {{3, true, 2}, {1, true, 1}}},
        ReadCase{"AcrossTwoBuffers", {4, 4}, {{6, true, 1}, {2, true, 0}}},
        ReadCase{
            "FromAnOffsetAcrossSeveral", {3, 2, 5, 4}, {{1, true, 4}, {8, true, 2}, {5, true, 0}}},
        ReadCase{"EndsOnABufferBoundary", {4, 4, 4}, {{4, true, 2}, {4, true, 1}}},
        ReadCase{"TooFewChangesNothing",
                 {4, 4},
                 {{9, false, 2}, {3, true, 2}, {6, false, 2}, {5, true, 0}, {1, false, 0}}},
        ReadCase{"EmptyBuffersArePassed", {2, 0, 3}, {{4, true, 1}, {1, true, 0}}},
        ReadCase{"NothingToRead", {2}, {{0, true, 1}, {2, true, 0}, {0, true, 0}}},
        ReadCase{"EmptyQueue", {}, {{1, false, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SLBufferQueue, HundredAndFirstBufferDropsTheFirst) {
  TSLBufferQueue queue;
  std::vector<ISLRealBuffer> added;
  for (std::size_t i = 0; i < TSLBufferQueue::kMaxBuffers; ++i) {
    // The sizes run from 1 to 100, so the size of the first buffer tells which one is in front.
    // Together they hold 100 * 101 / 2 = 5050 elements.
    added.push_back(Numbers(i + 1, 0));
    queue.Add(added.back());
  }
  EXPECT_EQ(queue.BufferCount(), 100u);
  EXPECT_EQ(queue.FirstBufferCount(), 1u);
  EXPECT_EQ(queue.Collected(), 5050u);

  added.push_back(Numbers(101, 0));
  queue.Add(added.back());
  EXPECT_EQ(queue.BufferCount(), 100u);
  EXPECT_EQ(queue.FirstBufferCount(), 2u);
  EXPECT_EQ(queue.Collected(), 5050u - 1 + 101);
  // `added` keeps its own reference to each buffer, so 1 means that the queue has none left.
  EXPECT_EQ(added[0]->RefCount(), 1);  // the queue let go of it
  EXPECT_EQ(queue.PopFirst().Get(), added[1].Get());
}

// The oldest buffer may be partly read when it is dropped: only its unread
// rest may leave the count, or the queue would believe it holds less than
// it does and refuse reads it can serve.
TEST(SLBufferQueue, DroppingAPartlyReadBufferKeepsTheCountRight) {
  TSLBufferQueue queue;
  for (std::size_t i = 0; i < TSLBufferQueue::kMaxBuffers; ++i) {
    queue.Add(Numbers(10, static_cast<double>(10 * i)));
  }
  auto into = MakePtr<TSLRealBuffer>();
  ASSERT_TRUE(queue.Read(4, *into));
  EXPECT_EQ(queue.Collected(), 996u);

  queue.Add(Numbers(10, 1000));
  // Four elements of the first buffer were read, so dropping it takes off the other 6: 996 - 6 +
  // 10 = 1000. Taking off its full size would give 996.
  EXPECT_EQ(queue.Collected(), 1000u);
  // Asking for exactly the reported count shows that the count and the stored elements agree.
  ASSERT_TRUE(queue.Read(1000, *into));
  EXPECT_EQ(into->GetElement(0), 10);  // the second buffer, from its start
  EXPECT_EQ(into->GetElement(999), 1009);
  EXPECT_EQ(queue.Collected(), 0u);
  EXPECT_EQ(queue.BufferCount(), 0u);
}

TEST(SLBufferQueue, PopFirstTakesTheWholeBufferEvenWhenPartlyRead) {
  TSLBufferQueue queue;
  EXPECT_EQ(queue.PopFirst(), nullptr);
  EXPECT_EQ(queue.FirstBufferCount(), 0u);
  auto first = Numbers(5, 0);
  queue.Add(first);
  Fill(queue, {3}, 5);
  auto into = MakePtr<TSLRealBuffer>();
  ASSERT_TRUE(queue.Read(2, *into));
  // This is the buffer's full size, not the 3 elements still unread.
  EXPECT_EQ(queue.FirstBufferCount(), 5u);
  EXPECT_EQ(queue.PopFirst().Get(), first.Get());
  // Of 8 elements 2 were read and the 3 unread ones went with the popped buffer, which leaves 3.
  EXPECT_EQ(queue.Collected(), 3u);
  // Reading starts at the new first buffer's beginning.
  ASSERT_TRUE(queue.Read(3, *into));
  EXPECT_EQ(into->GetElement(0), 5);
}

TEST(SLBufferQueue, ClearEmptiesEverything) {
  TSLBufferQueue queue;
  Fill(queue, {3, 3});
  auto into = MakePtr<TSLRealBuffer>();
  // Reading one element first gives the queue an offset into its first buffer, which Clear has to
  // reset; otherwise the read below would start at 51.
  ASSERT_TRUE(queue.Read(1, *into));
  queue.Clear();
  EXPECT_EQ(queue.BufferCount(), 0u);
  EXPECT_EQ(queue.Collected(), 0u);
  Fill(queue, {2}, 50);
  ASSERT_TRUE(queue.Read(2, *into));
  EXPECT_EQ(into->GetElement(0), 50);
}

TEST(SLBufferQueue, NullBuffersAreIgnored) {
  TSLBufferQueue queue;
  queue.Add(nullptr);
  EXPECT_EQ(queue.BufferCount(), 0u);
}

TEST(SLBufferQueue, ReadsAudioFramesIntoAnAudioBuffer) {
  TSLBufferQueue queue;
  for (int b = 0; b < 3; ++b) {
    // Channel 0 counts 0 to 11 across the three buffers and channel 1 holds the negatives, so
    // swapped channels or misplaced frames show up.
    auto buffer = MakePtr<TALAudioBuffer>(44100, 0, 4, 2, 16);
    for (unsigned f = 0; f < 4; ++f) {
      buffer->SetSample(f, 0, 4 * b + static_cast<int>(f));
      buffer->SetSample(f, 1, -(4 * b + static_cast<int>(f)));
    }
    queue.Add(buffer);
  }
  // The target has room for one frame and must grow to six. Read and Collected count frames here,
  // not single samples.
  auto into = MakePtr<TALAudioBuffer>(44100, 0, 1, 2, 16);
  ASSERT_TRUE(queue.Read(6, *into));
  ASSERT_EQ(into->FrameCount(), 6u);
  for (unsigned f = 0; f < 6; ++f) {
    EXPECT_EQ(into->GetSample(f, 0), static_cast<std::int32_t>(f));
    EXPECT_EQ(into->GetSample(f, 1), -static_cast<std::int32_t>(f));
  }
  EXPECT_EQ(queue.Collected(), 6u);

  // A buffer of another layout keeps it; the frames are converted.
  auto wide = MakePtr<TALAudioBuffer>(44100, 0, 1, 2, 32);
  ASSERT_TRUE(queue.Read(2, *wide));
  ASSERT_EQ(wide->FrameCount(), 2u);
  EXPECT_EQ(wide->ContainerBits(), 32u);
  // The second frame read holds 7 and -7 in 16 bits. Scaled to 32 bits they must lie beyond 7 *
  // 32768 = 229376 in size; an unscaled 7 would fail.
  EXPECT_GT(wide->GetSample(1, 0), 7 << 15);
  EXPECT_LT(wide->GetSample(1, 1), -(7 << 15));
  EXPECT_EQ(queue.Collected(), 4u);

  // Without a format there is nothing to read into.
  auto formatless = MakePtr<TALAudioBuffer>();
  EXPECT_FALSE(queue.Read(2, *formatless));
  EXPECT_EQ(queue.Collected(), 4u);
}

TEST(SLBufferQueue, ProducerAndConsumerOnTwoThreads) {
  TSLBufferQueue queue;
  constexpr int kBuffers = 2000;
  // Buffers of 7 and reads of 5 do not line up, so reads often cross from one buffer into the
  // next. The 14000 elements make exactly 2800 reads.
  constexpr std::size_t kSize = 7;
  std::thread producer([&] {
    for (int i = 0; i < kBuffers; ++i) {
      // Stays well below the bound, so nothing is dropped.
      ASSERT_TRUE(WaitUntil([&] { return queue.BufferCount() < 50; }));
      // This is the sole producer, so the count can only fall between the check and this call, and
      // the queue holds at most 50 buffers.
      queue.Add(Numbers(kSize, static_cast<double>(i * kSize)));
    }
  });
  auto into = MakePtr<TSLRealBuffer>();
  double next = 0;
  const double total = kBuffers * kSize;
  bool ordered = true;
  const auto start = std::chrono::steady_clock::now();
  while (next + 5 <= total && std::chrono::steady_clock::now() - start < kHang) {
    // A refused read takes nothing, so the same five elements are simply asked for again until the
    // producer has caught up or the time is up.
    if (!queue.Read(5, *into)) {
      std::this_thread::yield();
      continue;
    }
    for (std::size_t i = 0; i < 5; ++i) ordered &= into->GetElement(i) == next + i;
    next += 5;
  }
  producer.join();
  EXPECT_TRUE(ordered);
  // What was read and what is left must add up to what was produced, so a lost or doubled element
  // would show. The producer has been joined, so the count is final.
  EXPECT_EQ(next + static_cast<double>(queue.Collected()), total);
}

}  // namespace
