/*
 * Builds storage blocks inside pool chunks, copies them and hands them back. Creating one rounds
 * the request up to a pool size, takes a chunk and constructs the block in its header with both
 * counts at zero, so it has to be acquired before it is released. Copies go through the virtual
 * CopyLocked, called with the block's mutex held, where each kind decides what travels along.
 * Dropping the last transport destroys the object and returns its chunk under the size it was
 * taken with.
 */
#include "dataflow/SLSmartBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dataflow/SLSmartBufferManager.h"

// TMLSmartMediaBuffer needs no check of its own: as a base of the audio block it cannot be larger.
static_assert(sizeof(TALSmartAudioBuffer) <= TSLSmartBufferManager::kHeaderSize,
              "a block object must fit in the header of its pool chunk");
static_assert(sizeof(TSLSmartMemoryBuffer) <= TSLSmartBufferManager::kHeaderSize);

// Builds a block object in the header of a pool chunk, its memory right
// behind it.
template <class Block>
Block* NewPooledBlock(std::size_t allocatedSize) {
  void* chunk = TSLSmartBufferManager::Instance().Get(allocatedSize);
  auto* data = static_cast<std::uint8_t*>(chunk) + TSLSmartBufferManager::kHeaderSize;
  return ::new (chunk) Block(data, allocatedSize);
}

namespace {

template <class Block>
Block* CreatePooled(std::int64_t requested) {
  // A request of 100 bytes gives 128, one of 3 gives 4.
  const std::size_t size = TSLSmartBufferManager::BlockSizeFor(requested);
  if (size == 0) return nullptr;
  return NewPooledBlock<Block>(size);
}

}  // namespace

// --- TSLSmartBuffer ----------------------------------------------------------

void TSLSmartBuffer::Acquire(bool ownership) {
  std::lock_guard lock(FLock);
  ++FTransports;
  if (ownership) ++FOwners;
}

void TSLSmartBuffer::Release(bool ownership) {
  // Decided under the lock but acted on after it: the mutex lives inside the block, so it must be
  // unlocked before the block is destroyed.
  bool last;
  {
    std::lock_guard lock(FLock);
    if (ownership && FOwners > 0) --FOwners;
    last = --FTransports == 0;
  }
  // Nobody else holds the block, so nobody can take its mutex any more.
  if (last) FreeToPool();
}

void TSLSmartBuffer::GiveUpOwnership() {
  std::lock_guard lock(FLock);
  if (FOwners > 0) --FOwners;
}

bool TSLSmartBuffer::IsExclusive() const {
  std::lock_guard lock(FLock);
  return FOwners < 2;
}

bool TSLSmartBuffer::IsExclusiveFor(bool ownership) const {
  std::lock_guard lock(FLock);
  // With one owner, that owner gets 1 - 1 = 0 and may write; a holder that is no owner gets 1 and
  // may not.
  return FOwners - (ownership ? 1 : 0) <= 0;
}

TSLSmartBuffer* TSLSmartBuffer::Copy(bool keepContents) const {
  std::lock_guard lock(FLock);
  return CopyLocked(keepContents, FAllocatedSize);
}

TSLSmartBuffer* TSLSmartBuffer::CopyIfShared(bool ownership, bool keepContents,
                                             std::size_t bytes) {
  std::lock_guard lock(FLock);
  if (FOwners - (ownership ? 1 : 0) <= 0) return nullptr;
  // Copied before the counts change, so if the pool throws, the caller still holds this block as
  // before.
  TSLSmartBuffer* copy = CopyLocked(keepContents, std::min(bytes, FAllocatedSize));
  // Another owner still holds the block, so this never drops the last
  // transport.
  if (ownership) --FOwners;
  --FTransports;
  return copy;
}

int TSLSmartBuffer::OwnerCount() const {
  std::lock_guard lock(FLock);
  return FOwners;
}

int TSLSmartBuffer::TransportCount() const {
  std::lock_guard lock(FLock);
  return FTransports;
}

void TSLSmartBuffer::FreeToPool() noexcept {
  void* chunk = this;
  // Read before the destructor runs, as the member is gone afterwards.
  const std::size_t size = FAllocatedSize;
  this->~TSLSmartBuffer();
  TSLSmartBufferManager::Instance().Return(chunk, size);
}

// --- TSLSmartMemoryBuffer ----------------------------------------------------

TSLSmartMemoryBuffer* TSLSmartMemoryBuffer::Create(std::int64_t requested) {
  return CreatePooled<TSLSmartMemoryBuffer>(requested);
}

TSLSmartBuffer* TSLSmartMemoryBuffer::CopyLocked(bool keepContents, std::size_t bytes) const {
  // Memory beyond the copied bytes is not cleared and may hold a recycled chunk's old data.
  auto* copy = NewPooledBlock<TSLSmartMemoryBuffer>(AllocatedSize());
  if (keepContents && bytes > 0) std::memcpy(copy->Data(), Data(), bytes);
  return copy;
}

// --- TMLSmartMediaBuffer -----------------------------------------------------

TMLSmartMediaBuffer* TMLSmartMediaBuffer::Create(std::int64_t requested) {
  return CreatePooled<TMLSmartMediaBuffer>(requested);
}

TMLTimeStamp TMLSmartMediaBuffer::TimeStamp() const {
  std::lock_guard lock(FLock);
  return FTimeStamp;
}

void TMLSmartMediaBuffer::SetTimeStamp(const TMLTimeStamp& stamp) {
  std::lock_guard lock(FLock);
  FTimeStamp = stamp;
}

TSLSmartBuffer* TMLSmartMediaBuffer::CopyLocked(bool keepContents, std::size_t bytes) const {
  auto* copy = NewPooledBlock<TMLSmartMediaBuffer>(AllocatedSize());
  if (keepContents && bytes > 0) std::memcpy(copy->Data(), Data(), bytes);
  // Nobody else holds the new block yet.
  copy->FTimeStamp = FTimeStamp;
  return copy;
}

// --- TALSmartAudioBuffer -----------------------------------------------------

TALSmartAudioBuffer* TALSmartAudioBuffer::Create(std::int64_t requested) {
  return CreatePooled<TALSmartAudioBuffer>(requested);
}

TSLSmartBuffer* TALSmartAudioBuffer::CopyLocked(bool keepContents, std::size_t bytes) const {
  auto* copy = NewPooledBlock<TALSmartAudioBuffer>(AllocatedSize());
  // The format header always comes along: without it the samples mean
  // nothing.
  const std::size_t header = std::min(kHeaderBytes, AllocatedSize());
  // Keeping 10 bytes still copies 40; in a 16-byte block the header is cut to 16.
  const std::size_t n = keepContents ? std::max(bytes, header) : header;
  std::memcpy(copy->Data(), Data(), std::min(n, AllocatedSize()));
  // TimeStamp() would lock FLock a second time, which std::mutex does not allow.
  copy->FTimeStamp = TimeStampLocked();
  return copy;
}
