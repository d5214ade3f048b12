// Storage blocks and the block pool: sizes, counts, copies, recycling order
// and the countdown trimming on the main thread's timer.
//
// The pool is one instance for the whole program, so these tests use block
// sizes no other test in this program uses and look at their own chain.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "dataflow/SLSmartBuffer.h"
#include "dataflow/SLSmartBufferManager.h"
#include "tests/dataflow/buffers_test_support.h"

namespace {

using buffers_test::MainQueue;

constexpr std::size_t kMax = TSLSmartBufferManager::kMaxBlockSize;

// Holds a block the way a buffer object does, and lets go at the end.
class Held {
 public:
  // Create and Copy give out a block that nobody holds yet, so this Acquire supplies the first
  // hold. The flag is remembered because owners and other holders are counted separately, and the
  // release must name the same kind.
  explicit Held(TSLSmartBuffer* block, bool ownership = true) : FBlock(block), FOwner(ownership) {
    FBlock->Acquire(FOwner);
  }
  ~Held() {
    if (FBlock != nullptr) FBlock->Release(FOwner);
  }
  // A copy would release a second time for a single Acquire, so copying is ruled out.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  TSLSmartBuffer* operator->() const { return FBlock; }
  TSLSmartBuffer* Get() const { return FBlock; }
  void Drop() {
    FBlock->Release(FOwner);
    FBlock = nullptr;
  }

 private:
  TSLSmartBuffer* FBlock;
  bool FOwner;
};

// --- Block sizes -----------------------------------------------------------

struct SizeCase {
  const char* name;
  // Signed, so that a row can ask for a negative size.
  std::int64_t requested;
  std::size_t allocated;  // 0: no block
};
// Parameters print as their row name.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class BlockSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Checks the rounding rule by itself first and then on a real block: 1 becomes 4, 5 becomes 8, 512
// stays, and 513 becomes 1024.
TEST_P(BlockSizeTest, IsTheSmallestPowerOfTwoThatHoldsTheRequestAtLeastFour) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(TSLSmartBufferManager::BlockSizeFor(c.requested), c.allocated);
  TSLSmartMemoryBuffer* block = TSLSmartMemoryBuffer::Create(c.requested);
  // Zero and negative requests give a null block instead of an exception. The test must return
  // here, since Held would call through the null pointer.
  if (c.allocated == 0) {
    EXPECT_EQ(block, nullptr);
    return;
  }
  ASSERT_NE(block, nullptr);
  Held held(block);
  EXPECT_EQ(held->AllocatedSize(), c.allocated);
  // The alignment holds for small blocks too, even where it exceeds what the block's own size
  // would suggest.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(held->Data()) % TSLSmartBufferManager::kAlignment,
            0u);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BlockSizeTest,
    ::testing::Values(SizeCase{"Negative", -5, 0}, SizeCase{"Zero", 0, 0},
                      SizeCase{"One", 1, 4}, SizeCase{"Four", 4, 4}, SizeCase{"Five", 5, 8},
                      SizeCase{"StereoBuffer484", 484, 512}, SizeCase{"Exact512", 512, 512},
                      SizeCase{"Above512", 513, 1024}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockSizeTest, TheLargestBlockIsTwoToTheThirtyAndLargerRequestsAreAClearError) {
  // The limit is itself a power of two, so it and the size one below it round to the same block. A
  // single byte more would need 2^31.
  EXPECT_EQ(TSLSmartBufferManager::BlockSizeFor(kMax), kMax);
  EXPECT_EQ(TSLSmartBufferManager::BlockSizeFor(kMax - 1), kMax);
  // One byte over, the next power of two, and the largest 64-bit value. The last makes sure that
  // rounding up cannot overflow into a size that looks acceptable.
  for (std::int64_t request : {std::int64_t(kMax) + 1, std::int64_t(kMax) * 2,
                               std::numeric_limits<std::int64_t>::max()}) {
    SCOPED_TRACE(request);
    // Caught by hand because the message matters as well as the type: it has to name the size that
    // was asked for.
    try {
      TSLSmartMemoryBuffer::Create(request);
      FAIL() << "no error for an oversized request";
    } catch (const std::length_error& e) {
      EXPECT_NE(std::string(e.what()).find(std::to_string(request)), std::string::npos) << e.what();
    }
    EXPECT_THROW(TALSmartAudioBuffer::Create(request), std::length_error);
  }
}

// The pool takes block sizes, not requests, so a caller must round with BlockSizeFor first. 0 and
// 2 lie below the smallest block of 4, 100 is no power of two, and twice the limit is too large.
TEST(BlockPoolTest, RefusesSizesItNeverHandsOut) {
  auto& pool = TSLSmartBufferManager::Instance();
  EXPECT_THROW(pool.Get(0), std::invalid_argument);
  EXPECT_THROW(pool.Get(100), std::invalid_argument);
  EXPECT_THROW(pool.Get(2), std::invalid_argument);
  EXPECT_THROW(pool.Get(kMax * 2), std::invalid_argument);
}

// --- Counts and copies -------------------------------------------------------

TEST(SmartBufferTest, CountsOwnersAndTransportsAndIsExclusiveBelowTwoOwners) {
  Held a(TSLSmartMemoryBuffer::Create(64));
  // One owning holder counts in both numbers: transports count the holders of either kind, owners
  // just those that lay claim to the contents.
  EXPECT_EQ(a->OwnerCount(), 1);
  EXPECT_EQ(a->TransportCount(), 1);
  EXPECT_TRUE(a->IsExclusive());

  a->Acquire(true);
  EXPECT_EQ(a->OwnerCount(), 2);
  EXPECT_FALSE(a->IsExclusive());
  // The argument says whether the asking holder is an owner. With two owners, even an owner may
  // not write in place, since the other would see its data change.
  EXPECT_FALSE(a->IsExclusiveFor(true));

  a->GiveUpOwnership();  // the second holder stops owning
  EXPECT_EQ(a->OwnerCount(), 1);
  // Giving up ownership lowers the owner count alone. The holder is still there and still has to
  // release, from now on with false.
  EXPECT_EQ(a->TransportCount(), 2);
  EXPECT_TRUE(a->IsExclusive());
  // The remaining owner may write in place; the holder that gave up may
  // not, while an owner still holds the block.
  EXPECT_TRUE(a->IsExclusiveFor(true));
  EXPECT_FALSE(a->IsExclusiveFor(false));

  a->Acquire(false);
  EXPECT_EQ(a->TransportCount(), 3);
  EXPECT_EQ(a->OwnerCount(), 1);
  // The two releases match the holder that gave up ownership and the Acquire(false) above. The
  // hold that remains belongs to a, which releases it as an owner.
  a->Release(false);
  a->Release(false);
  EXPECT_EQ(a->TransportCount(), 1);
}

TEST(SmartBufferTest, TheLastReleaseReturnsTheBlockToThePool) {
  auto& pool = TSLSmartBufferManager::Instance();
  const auto before = pool.Statistics();
  TSLSmartBuffer* block = TSLSmartMemoryBuffer::Create(1 << 13);
  block->Acquire(true);
  block->Acquire(false);
  EXPECT_EQ(pool.Statistics().LiveBlocks, before.LiveBlocks + 1);
  // The owner's hold is enough to keep the block alive, so the live count does not move yet.
  block->Release(false);
  EXPECT_EQ(pool.Statistics().LiveBlocks, before.LiveBlocks + 1);
  // This is the last hold, so the block goes back to the pool and the pointer must not be used
  // afterwards.
  block->Release(true);
  EXPECT_EQ(pool.Statistics().LiveBlocks, before.LiveBlocks);
}

TEST(SmartBufferTest, CopyMakesAnUnheldBlockOfTheSameSizeWithOrWithoutTheContents) {
  Held a(TSLSmartMemoryBuffer::Create(100));
  // Fills the full 128 bytes that a request for 100 rounds up to, because the comparison below
  // covers the whole block.
  std::memset(a->Data(), 0x5A, a->AllocatedSize());
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    Held copy(a->Copy(keep));
    EXPECT_EQ(copy->AllocatedSize(), 128u);
    EXPECT_NE(copy->Data(), a->Data());
    EXPECT_EQ(copy->TransportCount(), 1);  // only ours
    // Without the contents the new bytes are undefined, so there is nothing to compare in that
    // case.
    if (keep) {
      EXPECT_EQ(std::memcmp(copy->Data(), a->Data(), 128), 0);
    }
    // Copy returns the general block type. The cast shows that the concrete kind is carried over.
    EXPECT_NE(dynamic_cast<TSLSmartMemoryBuffer*>(copy.Get()), nullptr);
  }
}

TEST(SmartBufferTest, AnAudioBlockCopiedWithoutContentsStillCarriesItsHeader) {
  Held a(TALSmartAudioBuffer::Create(200));
  // Data() points at the start of the block, header included, so this pattern overwrites the
  // header too and gives its bytes known values to compare.
  for (std::size_t i = 0; i < a->AllocatedSize(); ++i) a->Data()[i] = static_cast<std::uint8_t>(i);
  Held copy(a->Copy(false));
  ASSERT_NE(dynamic_cast<TALSmartAudioBuffer*>(copy.Get()), nullptr);
  // The comparison stops after the header, since the samples behind it are undefined in a copy
  // made without contents.
  EXPECT_EQ(std::memcmp(copy->Data(), a->Data(), TALSmartAudioBuffer::kHeaderBytes), 0);
}

TEST(SmartBufferTest, TimeStampsLiveInTheBlockAndTravelWithEveryCopy) {
  const TMLTimeStamp stamp{true, 10'000'000, 20'000'000};
  for (bool audio : {false, true}) {
    SCOPED_TRACE(audio);
    TMLSmartMediaBuffer* raw = audio ? TALSmartAudioBuffer::Create(64)
                                     : TMLSmartMediaBuffer::Create(64);
    Held block(raw);
    EXPECT_FALSE(raw->TimeStamp().Valid);  // a new block has none
    raw->SetTimeStamp(stamp);
    // The stamp is expected in both rounds: dropping the contents does not drop it.
    for (bool keep : {true, false}) {
      Held copy(raw->Copy(keep));
      // The static cast relies on Copy keeping the kind of block it was called on.
      EXPECT_EQ(static_cast<TMLSmartMediaBuffer*>(copy.Get())->TimeStamp(), stamp);
    }
  }
}

TEST(SmartBufferTest, CopyIfSharedLeavesABlockAloneWhenNoOtherOwnerHoldsIt) {
  Held a(TSLSmartMemoryBuffer::Create(16));
  // The arguments are whether the asking holder owns the block, whether to keep the contents, and
  // how many bytes count. Null means the holder may go on writing in this block.
  EXPECT_EQ(a->CopyIfShared(true, true, 16), nullptr);
  a->Acquire(false);  // a holder that does not own
  EXPECT_EQ(a->CopyIfShared(true, true, 16), nullptr);
  EXPECT_EQ(a->TransportCount(), 2);

  // The non-owner asking gets a copy, and its transport moves off the block.
  std::memcpy(a->Data(), "0123456789abcdef", 16);
  TSLSmartBuffer* copy = a->CopyIfShared(false, true, 10);
  ASSERT_NE(copy, nullptr);
  // CopyIfShared has already released the asking holder's hold, so the test must not release it
  // again. The one hold left is the owner's.
  EXPECT_EQ(a->TransportCount(), 1);
  EXPECT_EQ(a->OwnerCount(), 1);
  EXPECT_EQ(std::memcmp(copy->Data(), "0123456789", 10), 0);
  // The copy arrives without a holder. Acquiring and releasing it once is what sends it back to
  // the pool.
  copy->Acquire(false);
  copy->Release(false);
}

// --- Recycling -------------------------------------------------------------

TEST(BlockPoolTest, HandsOutTheMostRecentlyReturnedBlockFirstAndAllocatesOnlyWhenEmpty) {
  MainQueue main;  // keeps the trimming timer off the built-in queue
  auto& pool = TSLSmartBufferManager::Instance();
  constexpr std::size_t kSize = 1 << 14;
  const auto before = pool.Statistics();
  void* a = pool.Get(kSize);
  void* b = pool.Get(kSize);
  const auto fresh = pool.Statistics().FreshAllocations;
  // The two chunks may be new or recycled, so the test asks only that the count did not fall and
  // uses it as the base for what follows.
  EXPECT_GE(fresh, before.FreshAllocations);
  pool.Return(a, kSize);
  pool.Return(b, kSize);
  EXPECT_EQ(pool.Chain(kSize).FreeCount(), 2u);
  // b went back last and so comes out first, then a. Neither call may allocate, which the
  // unchanged count confirms.
  EXPECT_EQ(pool.Get(kSize), b);
  EXPECT_EQ(pool.Get(kSize), a);
  EXPECT_EQ(pool.Statistics().FreshAllocations, fresh);
  void* c = pool.Get(kSize);  // the chain is empty now
  EXPECT_EQ(pool.Statistics().FreshAllocations, fresh + 1);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c) % TSLSmartBufferManager::kAlignment, 0u);
  // Chunks taken straight from the pool have no holder counts, so the test returns each one
  // itself, with the size it was taken for.
  for (void* chunk : {a, b, c}) pool.Return(chunk, kSize);
}

// --- Trimming ------------------------------------------------------------------

TEST(BlockPoolTrimTest, TheTimerStartsOnTheMainThreadWhenTheFirstBlockComesBack) {
  MainQueue main;
  auto& pool = TSLSmartBufferManager::Instance();
  EXPECT_EQ(main.queue.TimerCount(), 0u);
  void* chunk = pool.Get(1 << 15);
  EXPECT_EQ(main.queue.TimerCount(), 0u);  // getting alone does not start it
  pool.Return(chunk, 1 << 15);
  EXPECT_EQ(main.queue.TimerCount(), 1u);
  pool.Return(pool.Get(1 << 15), 1 << 15);
  EXPECT_EQ(main.queue.TimerCount(), 1u);  // once only
}

TEST(BlockPoolTrimTest, AFirstReturnOnAnotherThreadPostsTheTimerStartToTheMainThread) {
  MainQueue main;
  auto& pool = TSLSmartBufferManager::Instance();
  void* chunk = pool.Get(1 << 15);
  // join() ensures the return is finished before the counts are read. At that point the timer
  // start is only waiting in the queue.
  std::thread([&] { pool.Return(chunk, 1 << 15); }).join();
  EXPECT_EQ(main.queue.TimerCount(), 0u);
  EXPECT_EQ(main.queue.PendingCount(), 1u);
  main.queue.RunPending();
  EXPECT_EQ(main.queue.TimerCount(), 1u);
}

// An idle chain keeps its blocks for a grace of 8 ticks beyond its free
// count, then loses one a tick and disappears with the last.
TEST(BlockPoolTrimTest, AnIdleChainShrinksByOneBlockATickAfterItsGraceAndDisappears) {
  MainQueue main;
  auto& pool = TSLSmartBufferManager::Instance();
  constexpr std::size_t kSize = 1 << 16;
  // A chain left over from elsewhere would bring its own free blocks and change every number
  // below.
  ASSERT_FALSE(pool.Chain(kSize).Exists());

  std::vector<void*> chunks;
  for (int i = 0; i < 3; ++i) chunks.push_back(pool.Get(kSize));
  EXPECT_EQ(pool.Chain(kSize).Countdown(), 8);  // free count 0 + 8
  for (void* chunk : chunks) pool.Return(chunk, kSize);
  EXPECT_EQ(pool.Chain(kSize).FreeCount(), 3u);
  EXPECT_EQ(pool.Chain(kSize).Countdown(), 11);  // free count 3 + 8

  struct Step {
    int tick;
    int countdown;
    std::size_t free;
  };
  // Each tick takes 1 off the countdown of 11, and a block goes once the countdown falls below the
  // free count. After tick 8 both are 3, so nothing is lost yet. Tick 9 brings the countdown to 2
  // and frees one block, tick 10 frees another, and tick 11 reaches 0 and takes the last.
  const Step steps[] = {{1, 10, 3}, {8, 3, 3}, {9, 2, 2}, {10, 1, 1}};
  int ticked = 0;
  for (const Step& s : steps) {
    // The steps hold tick numbers counted from the start, so this loop runs only the ticks still
    // missing.
    while (ticked < s.tick) {
      main.Tick();
      ++ticked;
    }
    SCOPED_TRACE("after tick " + std::to_string(s.tick));
    const TSLSmartBufferList chain = pool.Chain(kSize);
    ASSERT_TRUE(chain.Exists());
    EXPECT_EQ(chain.Countdown(), s.countdown);
    EXPECT_EQ(chain.FreeCount(), s.free);
  }
  main.Tick();  // the eleventh
  EXPECT_FALSE(pool.Chain(kSize).Exists());
}

TEST(BlockPoolTrimTest, GettingABlockRenewsTheGraceOfItsChain) {
  MainQueue main;
  auto& pool = TSLSmartBufferManager::Instance();
  constexpr std::size_t kSize = 1 << 17;
  void* a = pool.Get(kSize);
  void* b = pool.Get(kSize);
  pool.Return(a, kSize);
  pool.Return(b, kSize);  // free 2, countdown 10
  for (int i = 0; i < 9; ++i) main.Tick();
  // Eight ticks bring the countdown from 10 to 2, level with the two free blocks. The ninth takes
  // it to 1 and costs one block.
  EXPECT_EQ(pool.Chain(kSize).FreeCount(), 1u);  // countdown 1

  void* c = pool.Get(kSize);  // countdown := free count 1 + 8 = 9
  // The free count is read before the block is taken out, so it counts as 1 although the chain is
  // empty afterwards.
  EXPECT_EQ(pool.Chain(kSize).Countdown(), 9);
  EXPECT_EQ(pool.Chain(kSize).FreeCount(), 0u);
  pool.Return(c, kSize);  // countdown := 1 + 8
  // Eight ticks take 9 down to 1, level with the single free block, so it survives until the next
  // one.
  for (int i = 0; i < 8; ++i) main.Tick();
  EXPECT_EQ(pool.Chain(kSize).FreeCount(), 1u);
  main.Tick();
  EXPECT_FALSE(pool.Chain(kSize).Exists());
}

TEST(BlockPoolTrimTest, ABlockInUseWhenItsChainDisappearsComesBackToANewChain) {
  MainQueue main;
  auto& pool = TSLSmartBufferManager::Instance();
  constexpr std::size_t kSize = 1 << 18;
  void* kept = pool.Get(kSize);
  pool.Return(pool.Get(kSize), kSize);
  // Returning the second block set the countdown to 1 + 8 = 9, so nine ticks use it up. The block
  // still in use does not keep the chain alive.
  for (int i = 0; i < 9; ++i) main.Tick();
  ASSERT_FALSE(pool.Chain(kSize).Exists());
  // The size alone leads the block to its chain, so a missing chain is made anew and starts with a
  // full grace of 1 + 8 = 9.
  pool.Return(kept, kSize);
  EXPECT_TRUE(pool.Chain(kSize).Exists());
  EXPECT_EQ(pool.Chain(kSize).FreeCount(), 1u);
  EXPECT_EQ(pool.Chain(kSize).Countdown(), 9);
}

TEST(BlockPoolTrimTest, BlockObjectsAndTheirMemoryAreRecycledTogether) {
  MainQueue main;
  auto& pool = TSLSmartBufferManager::Instance();
  constexpr std::int64_t kBytes = 3000;  // a 4096-byte block
  TSLSmartBuffer* first = TALSmartAudioBuffer::Create(kBytes);
  first->Acquire(true);
  first->Release(true);
  const auto fresh = pool.Statistics().FreshAllocations;
  TSLSmartBuffer* again = TALSmartAudioBuffer::Create(kBytes);
  // Only the addresses are compared. The object behind first ended with its last release, so it
  // may not be used through that pointer.
  EXPECT_EQ(again, first);  // the same chunk, object and all
  EXPECT_EQ(pool.Statistics().FreshAllocations, fresh);
  again->Acquire(true);
  again->Release(true);
}

}  // namespace
