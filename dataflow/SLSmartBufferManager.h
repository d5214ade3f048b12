#pragma once

// The block pool: recycles the memory of storage blocks per size, so that a
// steady stream of equal buffers allocates nothing after the first ones.
//
// A chunk is one system allocation: kHeaderSize bytes in which the block
// object lives, then the block's sample memory. Chunks are kept per block
// size in chains (TSLSmartBufferList), most recently returned first, so the
// chunk handed out next is the one most likely still in the cache.
//
// Each chain has a countdown: getting or returning a chunk sets it to the
// chain's free count + kCountdownMargin. Every kTrimInterval a timer on the
// main thread runs Trim(): each chain's countdown drops by one and the chain
// frees its oldest chunks until no more than countdown remain; a chain at 0
// is destroyed. An idle chain thus shrinks by one chunk a tick, after a
// grace of kCountdownMargin ticks, and disappears.
//
// The timer is started the first time a chunk is returned: directly when
// that happens on the main thread, else through a task posted to it.
//
// One instance for the whole run (Instance()). Its chunks are freed at
// program end; chunks returned after that are freed at once.
// Get, Return and Statistics: any thread. Trim and StopTrimTimer: main
// thread. The pool never calls out to blocks or hooks while it holds its
// lock.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/mainthread.h"

// What the pool holds and has done, for tests, benchmarks and diagnostics.
struct TSLSmartBufferStatistics {
  std::uint64_t FreshAllocations = 0;  // chunks ever allocated from the system
  std::size_t FreeBlocks = 0;          // chunks held free in chains now
  std::size_t Chains = 0;              // chains that exist now
  std::size_t LiveBlocks = 0;          // chunks handed out and not returned
  // The same for the chunks that hold objects (GetObjectMemory).
  std::uint64_t FreshObjects = 0;
  std::size_t LiveObjects = 0;
};

// One chain: the free chunks of one block size, newest first, and the
// chain's countdown. Guarded by the pool's lock.
class TSLSmartBufferList {
 public:
  struct Link;

  std::size_t BlockSize() const { return FBlockSize; }
  std::size_t FreeCount() const { return FFreeCount; }
  int Countdown() const { return FCountdown; }
  bool Exists() const { return FExists; }

 private:
  friend class TSLSmartBufferManager;

  void Create(std::size_t blockSize);
  void PushFront(void* chunk);
  void* PopFront();
  void* PopBack();

  std::size_t FBlockSize = 0;
  std::size_t FFreeCount = 0;
  int FCountdown = 0;
  bool FExists = false;
  Link* FHead = nullptr;  // most recently returned
  Link* FTail = nullptr;  // longest unused
};

class TSLSmartBufferManager {
 public:
  static constexpr std::size_t kMinBlockSize = 4;
  static constexpr std::size_t kMaxBlockSize = std::size_t{1} << 30;
  static constexpr std::size_t kAlignment = 32;
  // Room for the largest block object at the front of each chunk; a
  // multiple of the alignment so that the sample memory stays aligned.
  static constexpr std::size_t kHeaderSize = 128;
  static constexpr int kCountdownMargin = 8;
  static constexpr std::chrono::milliseconds kTrimInterval{200};

  static TSLSmartBufferManager& Instance();

  // The block size for a request: the smallest power of two that holds it,
  // at least kMinBlockSize. 0 for a request of 0 or less. Throws
  // std::length_error above kMaxBlockSize.
  static std::size_t BlockSizeFor(std::int64_t requested);

  // Any thread. A chunk for a block of blockSize bytes (a value returned by
  // BlockSizeFor): the newest free one of that size, else a fresh one.
  // Throws std::invalid_argument for other sizes, std::bad_alloc when the
  // system refuses memory.
  void* Get(std::size_t blockSize);
  // Any thread. Takes a chunk back; starts the trimming timer the first
  // time.
  void Return(void* chunk, std::size_t blockSize) noexcept;

  // Any thread. Memory for the small objects that come and go with every
  // buffer (buffer objects, operations): a chunk of the smallest block size
  // whose chunk holds `size` bytes, recycled and trimmed like the blocks'
  // chunks but counted apart from them. Return it with the same size.
  void* GetObjectMemory(std::size_t size);
  void ReturnObjectMemory(void* memory, std::size_t size) noexcept;

  // Main thread: the timer's tick. Tests call it to trim at once.
  void Trim();
  // Main thread. Stops the trimming timer if it runs on the installed hook
  // and forgets it, so that the next return starts it again on whatever
  // hook is installed then. For tests that install a hook of their own.
  void StopTrimTimer();
  bool TrimTimerRequested() const { return FTimerRequested.load(); }

  TSLSmartBufferStatistics Statistics() const;
  // The chain for a block size, copied, for tests (Exists() false when there
  // is none).
  TSLSmartBufferList Chain(std::size_t blockSize) const;

  // Frees every free chunk and every chain; later returns free their chunk
  // at once. Runs at program end.
  void FreeAll() noexcept;

 private:
  TSLSmartBufferManager() = default;
  friend struct SmartBufferPoolStorage;

  static int ChainIndex(std::size_t blockSize);
  static std::size_t ObjectBlockSize(std::size_t size);
  void* Take(std::size_t blockSize, bool object);
  void Give(void* chunk, std::size_t blockSize, bool object) noexcept;
  void StartTrimTimerOnMainThread() noexcept;
  void RequestTrimTimer() noexcept;

  // Powers of two from 2^0 to 2^30: at most 31 chains, so the chain list is
  // a fixed table and creating a chain allocates nothing.
  static constexpr int kChainSlots = 31;

  mutable std::mutex FLock;
  std::array<TSLSmartBufferList, kChainSlots> FChains{};
  std::uint64_t FFreshAllocations = 0;
  std::size_t FLiveBlocks = 0;
  std::uint64_t FFreshObjects = 0;
  std::size_t FLiveObjects = 0;
  bool FClosed = false;

  std::atomic<bool> FTimerRequested{false};
  // Written and read on the main thread only.
  mainthread::Hook* FTimerHook = nullptr;
  mainthread::TimerId FTimerId = 0;
};
