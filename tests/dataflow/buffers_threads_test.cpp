// Buffers across threads: sharers writing at once, releases on other
// threads, and the pool under load while the main thread trims it. Run
// under ThreadSanitizer as well (SANITIZE=thread).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/SLRealBuffer.h"
#include "dataflow/SLSmartBufferManager.h"
#include "tests/dataflow/buffers_test_support.h"

namespace {

using buffers_test::MainQueue;

// Writes value into every sample through the buffer's own write pointer.
void WriteAll(TALAudioBuffer& b, std::int16_t value) {
  // Modify is called once and its pointer serves the whole loop, so the buffer has to part from a
  // shared block inside that call, before the first sample is written.
  auto* p = reinterpret_cast<std::int16_t*>(b.Modify());
  for (std::size_t i = 0; i < b.FrameCount() * b.Channels(); ++i) p[i] = value;
}

bool AllAre(const TALAudioBuffer& b, std::int32_t value) {
  for (std::size_t f = 0; f < b.FrameCount(); ++f) {
    for (unsigned c = 0; c < b.Channels(); ++c) {
      if (b.GetSample(f, c) != value) return false;
    }
  }
  return true;
}

TEST(BufferThreadsTest, TwoSharersWritingAtOnceEachGetTheirOwnSamples) {
  MainQueue main;
  // Whether the two writes really overlap is a matter of timing, so it is tried 200 times, each
  // round on a freshly shared block.
  for (int round = 0; round < 200; ++round) {
    auto a = MakePtr<TALAudioBuffer>(44100, 0, 111, 2, 16);
    a->Fill(1);
    auto b = a->Clone();
    std::latch start(2);
    // Plain bools are enough: each is written by one thread and read only after that thread is
    // joined.
    bool aGood = false, bGood = false;
    std::thread ta([&] {
      start.arrive_and_wait();
      WriteAll(*a, 100);
      aGood = AllAre(*a, 100);
    });
    std::thread tb([&] {
      start.arrive_and_wait();
      WriteAll(*b, 200);
      bGood = AllAre(*b, 200);
    });
    ta.join();
    tb.join();
    ASSERT_TRUE(aGood) << "round " << round;
    ASSERT_TRUE(bGood) << "round " << round;
    ASSERT_FALSE(a->SharesBlockWith(*b));
    // The block each ended with is its own.
    EXPECT_EQ(a->Block()->TransportCount(), 1);
    EXPECT_EQ(b->Block()->TransportCount(), 1);
  }
}

TEST(BufferThreadsTest, BuffersReleasedOnAnotherThreadReturnTheirBlocks) {
  MainQueue main;
  auto& pool = TSLSmartBufferManager::Instance();
  // The pool is one instance for the whole process, so later counts are compared with this
  // starting value, not with zero.
  const auto live = pool.Statistics().LiveBlocks;
  std::vector<ISLRealBuffer> buffers;
  for (int i = 0; i < 50; ++i) {
    buffers.push_back(MakePtr<TSLRealBuffer>(std::size_t(100 + i)));
    // The clone shares the block of the buffer before it, so these 100 buffers add only 50 live
    // blocks.
    buffers.push_back(buffers.back()->Clone());
  }
  EXPECT_EQ(pool.Statistics().LiveBlocks, live + 50);
  std::thread([moved = std::move(buffers)]() mutable { moved.clear(); }).join();
  EXPECT_EQ(pool.Statistics().LiveBlocks, live);
  main.queue.RunPending();  // the trimming timer start, posted from there
  EXPECT_EQ(main.queue.TimerCount(), 1u);
}

TEST(BufferThreadsTest, ThePoolStaysConsistentUnderLoadWhileTheMainThreadTrims) {
  MainQueue main;
  auto& pool = TSLSmartBufferManager::Instance();
  const auto live = pool.Statistics().LiveBlocks;
  std::atomic<bool> failed{false};
  std::atomic<int> running{2};
  auto work = [&](int seed) {
    for (int i = 0; i < 2000; ++i) {
      // Sizes stay within 1 to 300 frames: with seed 1, i = 0 gives 2 and i = 43 gives 302 % 300 +
      // 1 = 3.
      const std::size_t frames = 1 + (i * 7 + seed) % 300;
      auto a = MakePtr<TALAudioBuffer>(8000, 0, frames, 2, 16);
      a->Fill(static_cast<std::int32_t>(seed));
      auto b = a->Clone();
      b->SetSample(0, 0, -1);
      b->Resize(frames * 2);
      auto r = a->ToRealBuffer(1);
      // b wrote -1 to sample (0, 0), so a still reading seed there shows that the write did not
      // reach a's samples. The thread only raises a flag; the test checks it after the joins.
      if (a->GetSample(0, 0) != seed || r->GetElement(frames - 1) != seed) failed = true;
    }
    --running;
  };
  std::thread t1(work, 1), t2(work, 2);
  while (running.load() > 0) pool.Trim();
  t1.join();
  t2.join();
  EXPECT_FALSE(failed.load());
  EXPECT_EQ(pool.Statistics().LiveBlocks, live);
}

}  // namespace
