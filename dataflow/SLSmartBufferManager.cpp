#include "dataflow/SLSmartBufferManager.h"

#include <bit>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

// The links of a free chunk live in the chunk's header, where the block
// object lives while the chunk is in use.
struct TSLSmartBufferList::Link {
  Link* Next;
  Link* Prev;
};

namespace {

// Chunks are aligned to a cache line: more than the 32 bytes the vector
// primitives want, and no two chunks share a line.
constexpr std::size_t kChunkAlignment = 64;

static_assert(TSLSmartBufferManager::kHeaderSize % TSLSmartBufferManager::kAlignment == 0);
static_assert(kChunkAlignment % TSLSmartBufferManager::kAlignment == 0);

std::size_t ChunkBytes(std::size_t blockSize) {
  const std::size_t bytes = TSLSmartBufferManager::kHeaderSize + blockSize;
  return (bytes + kChunkAlignment - 1) / kChunkAlignment * kChunkAlignment;
}

}  // namespace

// --- TSLSmartBufferList ----------------------------------------------------

void TSLSmartBufferList::Create(std::size_t blockSize) {
  FBlockSize = blockSize;
  FFreeCount = 0;
  FCountdown = 0;
  FExists = true;
  FHead = FTail = nullptr;
}

void TSLSmartBufferList::PushFront(void* chunk) {
  auto* link = static_cast<Link*>(chunk);
  link->Prev = nullptr;
  link->Next = FHead;
  if (FHead != nullptr) {
    FHead->Prev = link;
  } else {
    FTail = link;
  }
  FHead = link;
  ++FFreeCount;
}

void* TSLSmartBufferList::PopFront() {
  Link* link = FHead;
  if (link == nullptr) return nullptr;
  FHead = link->Next;
  if (FHead != nullptr) {
    FHead->Prev = nullptr;
  } else {
    FTail = nullptr;
  }
  --FFreeCount;
  return link;
}

void* TSLSmartBufferList::PopBack() {
  Link* link = FTail;
  if (link == nullptr) return nullptr;
  FTail = link->Prev;
  if (FTail != nullptr) {
    FTail->Next = nullptr;
  } else {
    FHead = nullptr;
  }
  --FFreeCount;
  return link;
}

// --- TSLSmartBufferManager -------------------------------------------------

// The one pool lives in static storage and is never destroyed, so that a
// block released by a static object's destructor late at exit still finds
// a valid pool (which then frees the chunk at once). The reaper below, a
// function-local static created with the pool, frees the pool's chunks at
// exit.
struct SmartBufferPoolStorage {
  alignas(TSLSmartBufferManager) unsigned char bytes[sizeof(TSLSmartBufferManager)];
  TSLSmartBufferManager* Construct() { return new (bytes) TSLSmartBufferManager; }
};

namespace {

struct PoolReaper {
  TSLSmartBufferManager* pool;
  ~PoolReaper() { pool->FreeAll(); }
};

}  // namespace

TSLSmartBufferManager& TSLSmartBufferManager::Instance() {
  static SmartBufferPoolStorage storage;
  static TSLSmartBufferManager* const pool = storage.Construct();
  static PoolReaper reaper{pool};
  return *pool;
}

std::size_t TSLSmartBufferManager::BlockSizeFor(std::int64_t requested) {
  if (requested <= 0) return 0;
  if (static_cast<std::uint64_t>(requested) > kMaxBlockSize) {
    throw std::length_error("A buffer of " + std::to_string(requested) +
                            " bytes is larger than the largest block of " +
                            std::to_string(kMaxBlockSize) + " bytes");
  }
  const auto bytes = static_cast<std::size_t>(requested);
  return std::bit_ceil(bytes < kMinBlockSize ? kMinBlockSize : bytes);
}

int TSLSmartBufferManager::ChainIndex(std::size_t blockSize) {
  // (x & (x - 1)) rather than std::has_single_bit, which may become a
  // library call for a population count on this hot path.
  if (blockSize < kMinBlockSize || blockSize > kMaxBlockSize || (blockSize & (blockSize - 1)) != 0) {
    throw std::invalid_argument("The block pool keeps no blocks of " + std::to_string(blockSize) +
                                " bytes");
  }
  return std::countr_zero(blockSize);
}

void* TSLSmartBufferManager::Get(std::size_t blockSize) { return Take(blockSize, false); }

void TSLSmartBufferManager::Return(void* chunk, std::size_t blockSize) noexcept {
  Give(chunk, blockSize, false);
}

std::size_t TSLSmartBufferManager::ObjectBlockSize(std::size_t size) {
  // The header part of a chunk is the object's too.
  return size <= kHeaderSize + kMinBlockSize ? kMinBlockSize : BlockSizeFor(
      static_cast<std::int64_t>(size - kHeaderSize));
}

void* TSLSmartBufferManager::GetObjectMemory(std::size_t size) {
  return Take(ObjectBlockSize(size), true);
}

void TSLSmartBufferManager::ReturnObjectMemory(void* memory, std::size_t size) noexcept {
  Give(memory, ObjectBlockSize(size), true);
}

void* TSLSmartBufferManager::Take(std::size_t blockSize, bool object) {
  TSLSmartBufferList& chain = FChains[ChainIndex(blockSize)];
  std::size_t& live = object ? FLiveObjects : FLiveBlocks;
  {
    std::lock_guard lock(FLock);
    if (!FClosed) {
      if (!chain.Exists()) chain.Create(blockSize);
      chain.FCountdown = static_cast<int>(chain.FFreeCount) + kCountdownMargin;
      if (void* chunk = chain.PopFront()) {
        ++live;
        return chunk;
      }
    }
  }
  // A fresh chunk; the system call stays outside the lock.
  void* chunk = std::aligned_alloc(kChunkAlignment, ChunkBytes(blockSize));
  if (chunk == nullptr) throw std::bad_alloc();
  std::lock_guard lock(FLock);
  ++(object ? FFreshObjects : FFreshAllocations);
  ++live;
  return chunk;
}

void TSLSmartBufferManager::Give(void* chunk, std::size_t blockSize, bool object) noexcept {
  if (chunk == nullptr) return;
  bool kept = false;
  {
    std::lock_guard lock(FLock);
    --(object ? FLiveObjects : FLiveBlocks);
    if (!FClosed) {
      TSLSmartBufferList& chain = FChains[std::countr_zero(blockSize)];
      // The chain may have been trimmed away while the block was in use.
      if (!chain.Exists()) chain.Create(blockSize);
      chain.PushFront(chunk);
      chain.FCountdown = static_cast<int>(chain.FFreeCount) + kCountdownMargin;
      kept = true;
    }
  }
  if (!kept) {
    std::free(chunk);
    return;
  }
  if (!FTimerRequested.load(std::memory_order_relaxed)) RequestTrimTimer();
}

void TSLSmartBufferManager::RequestTrimTimer() noexcept {
  if (FTimerRequested.exchange(true)) return;
  if (mainthread::IsMainThread()) {
    StartTrimTimerOnMainThread();
    return;
  }
  try {
    mainthread::Post([this] { StartTrimTimerOnMainThread(); });
  } catch (...) {
    // No memory for the task: the next return asks again. Until then the
    // pool only keeps its free chunks a little longer.
    FTimerRequested.store(false);
  }
}

void TSLSmartBufferManager::StartTrimTimerOnMainThread() noexcept {
  // Stopped again before the posted start arrived, or started already.
  if (!FTimerRequested.load() || FTimerHook != nullptr) return;
  mainthread::Hook& hook = mainthread::Current();
  try {
    FTimerId = hook.StartTimer(kTrimInterval, [this] { Trim(); });
    FTimerHook = &hook;
  } catch (...) {
    // As in RequestTrimTimer: the next return asks again.
    FTimerRequested.store(false);
  }
}

void TSLSmartBufferManager::StopTrimTimer() {
  // Only the hook installed now is known to be alive; a timer on an earlier
  // hook went with that hook.
  mainthread::Hook& hook = mainthread::Current();
  if (FTimerHook == &hook) hook.StopTimer(FTimerId);
  FTimerHook = nullptr;
  FTimerId = 0;
  FTimerRequested.store(false);
}

void TSLSmartBufferManager::Trim() {
  TSLSmartBufferList::Link* doomed = nullptr;
  {
    std::lock_guard lock(FLock);
    for (TSLSmartBufferList& chain : FChains) {
      if (!chain.Exists()) continue;
      if (chain.FCountdown > 0) {
        --chain.FCountdown;
        while (chain.FFreeCount > static_cast<std::size_t>(chain.FCountdown)) {
          auto* link = static_cast<TSLSmartBufferList::Link*>(chain.PopBack());
          link->Next = doomed;
          doomed = link;
        }
      }
      if (chain.FCountdown == 0) chain.FExists = false;
    }
  }
  // Memory goes back to the system outside the lock.
  while (doomed != nullptr) {
    TSLSmartBufferList::Link* next = doomed->Next;
    std::free(doomed);
    doomed = next;
  }
}

void TSLSmartBufferManager::FreeAll() noexcept {
  std::lock_guard lock(FLock);
  FClosed = true;
  for (TSLSmartBufferList& chain : FChains) {
    if (!chain.Exists()) continue;
    while (void* chunk = chain.PopBack()) std::free(chunk);
    chain.FExists = false;
  }
}

TSLSmartBufferStatistics TSLSmartBufferManager::Statistics() const {
  std::lock_guard lock(FLock);
  TSLSmartBufferStatistics s;
  s.FreshAllocations = FFreshAllocations;
  s.LiveBlocks = FLiveBlocks;
  s.FreshObjects = FFreshObjects;
  s.LiveObjects = FLiveObjects;
  for (const TSLSmartBufferList& chain : FChains) {
    if (!chain.Exists()) continue;
    ++s.Chains;
    s.FreeBlocks += chain.FreeCount();
  }
  return s;
}

TSLSmartBufferList TSLSmartBufferManager::Chain(std::size_t blockSize) const {
  const int index = ChainIndex(blockSize);
  std::lock_guard lock(FLock);
  return FChains[index];
}
