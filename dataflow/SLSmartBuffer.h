#pragma once

// Storage blocks: the reference-counted sample memory that buffer objects
// share, with copy on write.
//
// A block counts two things under its own mutex: transports (every buffer
// object that refers to it) and owners (those of them that may still write
// and expect their samples to stay as they are). The last transport to let
// go returns the block to the pool (TSLSmartBufferManager); a block and its
// memory are one pool chunk, so no block costs a heap allocation once the
// pool has warmed up.
//
// Blocks are created only through the Create functions below and live
// while somebody holds them: Acquire after Create, Release when done.
// Every member may be called from any thread.
//
// Lock order: a block's mutex, then the pool's lock (a copy on write gets
// its new block while it holds the old block's mutex). The pool never takes
// a block's mutex, and block mutexes never nest.

#include <cstddef>
#include <cstdint>
#include <mutex>

class TSLSmartBuffer {
 public:
  TSLSmartBuffer(const TSLSmartBuffer&) = delete;
  TSLSmartBuffer& operator=(const TSLSmartBuffer&) = delete;

  // One more transport; with ownership also one more owner.
  void Acquire(bool ownership);
  // One transport fewer (and one owner fewer with ownership). The last
  // transport returns the block to the pool: the caller must not touch the
  // block afterwards.
  void Release(bool ownership);
  // One owner fewer; the transport stays.
  void GiveUpOwnership();
  // Fewer than two owners.
  bool IsExclusive() const;
  // True when a holder that is (ownership) or is not an owner may write in
  // place: no owner other than itself holds the block.
  bool IsExclusiveFor(bool ownership) const;
  // A new, unheld block of the same kind and allocated size (acquire it),
  // holding a copy of the contents when keepContents. Time stamps travel
  // with it; an audio block copies at least its format header.
  TSLSmartBuffer* Copy(bool keepContents) const;

  // For copy on write. When no owner but the caller holds the block,
  // returns nullptr and changes nothing: the caller may write in place.
  // Otherwise returns a new, unheld copy (the first `bytes` bytes copied
  // when keepContents) and drops the caller's transport (and ownership) on
  // this block, all under the block's mutex, so that two holders asking at
  // once never both write in place.
  TSLSmartBuffer* CopyIfShared(bool ownership, bool keepContents, std::size_t bytes);

  // Bytes of sample memory (a power of two) and where they start. Both are
  // fixed for the block's life; the memory is 32-byte aligned.
  std::size_t AllocatedSize() const noexcept { return FAllocatedSize; }
  std::uint8_t* Data() const noexcept { return FData; }

  int OwnerCount() const;
  int TransportCount() const;

 protected:
  TSLSmartBuffer(std::uint8_t* data, std::size_t allocatedSize) noexcept
      : FData(data), FAllocatedSize(allocatedSize) {}
  virtual ~TSLSmartBuffer() = default;

  // With FLock held: a new unheld block of the same kind, the first `bytes`
  // bytes copied when keepContents.
  virtual TSLSmartBuffer* CopyLocked(bool keepContents, std::size_t bytes) const = 0;

  // Guards the counts and, in media blocks, the time stamp.
  mutable std::mutex FLock;

 private:
  // Destroys the block object and hands its chunk back to the pool.
  void FreeToPool() noexcept;

  int FOwners = 0;
  int FTransports = 0;
  std::uint8_t* const FData;
  const std::size_t FAllocatedSize;
};

// A block of plain memory (bytes, reals, integers, complex values).
class TSLSmartMemoryBuffer : public TSLSmartBuffer {
 public:
  // A new, unheld block of at least `requested` bytes: the smallest power
  // of two that holds them, at least 4. A request of 0 or less yields no
  // block (nullptr). A request above the largest block (2^30 bytes) throws
  // std::length_error; a system out of memory throws std::bad_alloc.
  static TSLSmartMemoryBuffer* Create(std::int64_t requested);

 protected:
  using TSLSmartBuffer::TSLSmartBuffer;
  TSLSmartBuffer* CopyLocked(bool keepContents, std::size_t bytes) const override;

 private:
  template <class Block>
  friend Block* NewPooledBlock(std::size_t allocatedSize);
};

// When the samples of a media block were taken or are to be played, in
// units of 100 ns. A new block has Valid clear.
struct TMLTimeStamp {
  bool Valid = false;
  std::int64_t Start = 0;
  std::int64_t End = 0;
  bool operator==(const TMLTimeStamp&) const = default;
};

// A block that carries a time stamp beside its samples, so that every
// buffer object sharing the block sees the same stamp.
class TMLSmartMediaBuffer : public TSLSmartBuffer {
 public:
  static TMLSmartMediaBuffer* Create(std::int64_t requested);

  TMLTimeStamp TimeStamp() const;
  void SetTimeStamp(const TMLTimeStamp& stamp);

 protected:
  using TSLSmartBuffer::TSLSmartBuffer;
  TSLSmartBuffer* CopyLocked(bool keepContents, std::size_t bytes) const override;
  // With FLock held.
  const TMLTimeStamp& TimeStampLocked() const { return FTimeStamp; }

 private:
  template <class Block>
  friend Block* NewPooledBlock(std::size_t allocatedSize);
  friend class TALSmartAudioBuffer;

  TMLTimeStamp FTimeStamp;
};

// A block that starts with the 40-byte extensible wave format header and
// holds interleaved samples after it. A copy without the contents still
// copies the header.
class TALSmartAudioBuffer : public TMLSmartMediaBuffer {
 public:
  static constexpr std::size_t kHeaderBytes = 40;

  static TALSmartAudioBuffer* Create(std::int64_t requested);

 protected:
  using TMLSmartMediaBuffer::TMLSmartMediaBuffer;
  TSLSmartBuffer* CopyLocked(bool keepContents, std::size_t bytes) const override;

 private:
  template <class Block>
  friend Block* NewPooledBlock(std::size_t allocatedSize);
};
