// A steady stream of equal audio buffers allocates no sample memory once
// the pool has warmed up, and only the buffer objects themselves from the
// heap. This program replaces the global operator new to count its calls,
// so it runs apart from the other buffer tests.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/SLSmartBufferManager.h"
#include "tests/support/CountingNew.h"

namespace {

// What a producer and one consumer do with each buffer: create it, write
// it, hand it on, and the consumer writes its own copy.
void OneBuffer(std::int32_t value) {
  auto produced = MakePtr<TALAudioBuffer>(44100, 0, 111, 2, 16);
  produced->Fill(value);
  auto consumed = produced->Clone();
  consumed->SetSample(5, 1, -value);
  if (produced->GetSample(5, 1) != value) std::abort();
}

TEST(BufferAllocationTest, SteadyStreamingReusesPooledBlocksAndAllocatesOnlyBufferObjects) {
  auto& pool = TSLSmartBufferManager::Instance();
  for (int i = 0; i < 16; ++i) OneBuffer(i);  // warms the pool and starts its timer
  const auto fresh = pool.Statistics().FreshAllocations;
  constexpr long kBuffers = 10000;
  const long before = counting_new::Calls();
  for (long i = 0; i < kBuffers; ++i) OneBuffer(static_cast<std::int32_t>(i));
  const long calls = counting_new::Calls() - before;
  EXPECT_EQ(pool.Statistics().FreshAllocations, fresh);
  // Two buffer objects per round: the produced one and the consumer's.
  EXPECT_LE(calls, 2 * kBuffers);
  EXPECT_EQ(pool.Statistics().LiveBlocks, 0u);
}

}  // namespace
