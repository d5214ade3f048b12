#include "dataflow/SLGenericBuffer.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "dataflow/Errors.h"
#include "dataflow/SLSmartBufferManager.h"

namespace {

std::atomic<std::int64_t> liveBuffers{0};

// Time stamps travel with the samples when a buffer moves to a new block.
void CarryTimeStamp(const TSLSmartBuffer* from, TSLSmartBuffer* to) {
  const auto* source = dynamic_cast<const TMLSmartMediaBuffer*>(from);
  auto* target = dynamic_cast<TMLSmartMediaBuffer*>(to);
  if (source != nullptr && target != nullptr) target->SetTimeStamp(source->TimeStamp());
}

std::string Quoted(const std::string& fileName) { return "'" + fileName + "'"; }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// --- TSLGenericBuffer --------------------------------------------------------

TSLGenericBuffer::TSLGenericBuffer() { liveBuffers.fetch_add(1, std::memory_order_relaxed); }

TSLGenericBuffer::~TSLGenericBuffer() {
  if (FBlock != nullptr) FBlock->Release(FOwner);
  liveBuffers.fetch_sub(1, std::memory_order_relaxed);
}

std::int64_t TSLGenericBuffer::LiveCount() { return liveBuffers.load(); }

void TSLGenericBuffer::HoldBlock(TSLSmartBuffer* block) {
  // Acquire before releasing: block may be the one already held.
  if (block != nullptr) block->Acquire(true);
  if (FBlock != nullptr) FBlock->Release(FOwner);
  FBlock = block;
  FOwner = true;
  RefreshPointers();
}

void TSLGenericBuffer::RefreshPointers() {
  FData = FBlock != nullptr ? FBlock->Data() + DataOffset() : nullptr;
}

void* TSLGenericBuffer::operator new(std::size_t size) {
  return TSLSmartBufferManager::Instance().GetObjectMemory(size);
}

void TSLGenericBuffer::operator delete(void* memory, std::size_t size) noexcept {
  TSLSmartBufferManager::Instance().ReturnObjectMemory(memory, size);
}

void TSLGenericBuffer::Assign(const TSLGenericBuffer& source) {
  if (source.FBlock != nullptr && !Accepts(*source.FBlock)) {
    throw ESLException(std::string("A ") + KindName() + " cannot share the data of a " +
                       source.KindName());
  }
  const std::size_t size = source.FSize;
  HoldBlock(source.FBlock);
  FSize = size;
  FSequenceStamp = source.FSequenceStamp;
}

void TSLGenericBuffer::AllocateElements(std::size_t count) {
  const std::size_t bytes = CheckedBytes(count);
  HoldBlock(NewBlock(static_cast<std::int64_t>(bytes)));
  FSize = FBlock != nullptr ? bytes : 0;
}

std::size_t TSLGenericBuffer::CheckedBytes(std::size_t count) const {
  const std::size_t size = ElementSize();
  if (size != 0 && count > TSLSmartBufferManager::kMaxBlockSize / size) {
    throw std::length_error("A " + std::string(KindName()) + " of " + std::to_string(count) +
                            " elements is larger than the largest block of " +
                            std::to_string(TSLSmartBufferManager::kMaxBlockSize) + " bytes");
  }
  return count * size;
}

std::uint8_t* TSLGenericBuffer::Write() {
  MakeWritable(false);
  return FData;
}

std::uint8_t* TSLGenericBuffer::Modify() {
  MakeWritable(true);
  return FData;
}

std::size_t TSLGenericBuffer::Count() const {
  const std::size_t size = ElementSize();
  return size == 0 ? 0 : DataSize() / size;
}

void TSLGenericBuffer::MakeWritable(bool keepContents) {
  if (FBlock == nullptr) return;
  TSLSmartBuffer* copy = FBlock->CopyIfShared(FOwner, keepContents, FSize);
  if (copy == nullptr) return;
  // The old block has already let go of this buffer.
  copy->Acquire(FOwner);
  FBlock = copy;
  RefreshPointers();
}

bool TSLGenericBuffer::ExclusiveForThis() const {
  return FBlock != nullptr && FBlock->IsExclusiveFor(FOwner);
}

void TSLGenericBuffer::GiveUpOwnership() {
  if (!FOwner) return;
  FOwner = false;
  if (FBlock != nullptr) FBlock->GiveUpOwnership();
}

void TSLGenericBuffer::RaiseIndex(std::size_t index) {
  throw ERangeError("Index out of range = " + std::to_string(index));
}

void TSLGenericBuffer::CheckRange(std::size_t offset, std::size_t count) const {
  const std::size_t n = Count();
  // Names the first element of the range that lies outside.
  if (count > n || offset > n - count) RaiseIndex(std::max(offset, n));
}

void TSLGenericBuffer::CopyRange(std::size_t dstOffset, const TSLGenericBuffer& source,
                                 std::size_t count, std::size_t srcOffset) {
  const std::size_t size = ElementSize();
  CheckRange(dstOffset, count);
  // Source elements are counted in this buffer's element size.
  const std::size_t sourceCount = size == 0 ? 0 : source.DataSize() / size;
  if (count > sourceCount || srcOffset > sourceCount - count) {
    RaiseIndex(std::max(srcOffset, sourceCount));
  }
  if (count == 0) return;
  // Keeps source's block alive and its pointer valid should source share
  // this buffer's block: MakeWritable moves only this buffer.
  const std::uint8_t* from = source.Read() + srcOffset * size;
  std::uint8_t* to = Modify() + dstOffset * size;
  std::memmove(to, from, count * size);
}

void TSLGenericBuffer::Resize(std::size_t count, bool keepContents) {
  if (count == 0) {
    FSize = 0;
    return;
  }
  if (ElementSize() == 0) return;
  const std::size_t bytes = CheckedBytes(count);
  if (bytes <= FSize) {
    FSize = bytes;
    return;
  }
  if (FBlock != nullptr && FBlock->AllocatedSize() >= bytes && ExclusiveForThis()) {
    FSize = bytes;
    return;
  }
  TSLSmartBuffer* block = NewBlock(static_cast<std::int64_t>(bytes));
  if (FBlock != nullptr) {
    if (keepContents) {
      std::memcpy(block->Data(), FBlock->Data(),
                  std::min(FBlock->AllocatedSize(), block->AllocatedSize()));
    }
    CarryTimeStamp(FBlock, block);
  }
  HoldBlock(block);
  FSize = bytes;
}

void TSLGenericBuffer::SaveToFile(const std::string& fileName) const {
  File file(std::fopen(fileName.c_str(), "wb"));
  if (!file) {
    throw ESLException("Cannot create the file " + Quoted(fileName) + ": " +
                       std::strerror(errno));
  }
  const std::size_t bytes = DataSize();
  if (bytes > 0 && std::fwrite(FData, 1, bytes, file.get()) != bytes) {
    throw ESLException("Cannot write the file " + Quoted(fileName) + ": " +
                       std::strerror(errno));
  }
  // Disk-full errors may only show when the stream is flushed.
  if (std::fclose(file.release()) != 0) {
    throw ESLException("Cannot write the file " + Quoted(fileName) + ": " +
                       std::strerror(errno));
  }
}

void TSLGenericBuffer::PrepareLoad(std::size_t bytes) {
  const std::size_t count = bytes / ElementSize();
  Resize(count, false);
  MakeWritable(false);
}

void TSLGenericBuffer::LoadFromFile(const std::string& fileName) {
  File file(std::fopen(fileName.c_str(), "rb"));
  if (!file) {
    throw ESLException("Cannot open the file " + Quoted(fileName) + " for reading: " +
                       std::strerror(errno));
  }
  const std::size_t limit = TSLSmartBufferManager::kMaxBlockSize - DataOffset();
  struct stat info {};
  if (fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uint64_t>(info.st_size) > limit) {
    throw ESLException("The file " + Quoted(fileName) + " holds " +
                       std::to_string(info.st_size) + " bytes, more than a buffer can hold (" +
                       std::to_string(limit) + ")");
  }
  // Read into a scratch vector first: the buffer stays as it was if the
  // file turns out unreadable or unfit. Streams of unknown length (pipes)
  // are read in pieces until they end or grow too large.
  std::vector<std::uint8_t> bytes;
  constexpr std::size_t kPiece = 1 << 16;
  for (;;) {
    const std::size_t used = bytes.size();
    bytes.resize(used + kPiece);
    const std::size_t got = std::fread(bytes.data() + used, 1, kPiece, file.get());
    bytes.resize(used + got);
    if (got < kPiece) break;
    if (bytes.size() > limit) {
      throw ESLException("The file " + Quoted(fileName) + " holds more than a buffer can hold (" +
                         std::to_string(limit) + " bytes)");
    }
  }
  if (std::ferror(file.get())) {
    throw ESLException("Cannot read the file " + Quoted(fileName) + ": " + std::strerror(errno));
  }
  if (bytes.size() > limit) {
    throw ESLException("The file " + Quoted(fileName) + " holds more than a buffer can hold (" +
                       std::to_string(limit) + " bytes)");
  }
  const std::size_t size = ElementSize();
  if (size == 0) {
    throw ESLException("The " + std::string(KindName()) + " has no format to read " +
                       Quoted(fileName) + " into");
  }
  if (bytes.size() % size != 0) {
    throw ESLException("The file " + Quoted(fileName) + " holds " + std::to_string(bytes.size()) +
                       " bytes, not a whole number of " + std::to_string(size) + "-byte elements");
  }
  PrepareLoad(bytes.size());
  if (!bytes.empty()) std::memcpy(FData, bytes.data(), bytes.size());
}

// --- TSLMemoryBuffer ---------------------------------------------------------

TSLSmartBuffer* TSLMemoryBuffer::NewBlock(std::int64_t bytes) const {
  return TSLSmartMemoryBuffer::Create(bytes);
}

bool TSLMemoryBuffer::Accepts(const TSLSmartBuffer& block) const {
  return dynamic_cast<const TSLSmartMemoryBuffer*>(&block) != nullptr;
}

// --- TSLBlockBuffer ----------------------------------------------------------

TSLBlockBuffer::TSLBlockBuffer(const void* data, std::size_t bytes) {
  if (data == nullptr && bytes > 0) throw std::invalid_argument("No bytes to copy into a byte block");
  AllocateElements(bytes);
  if (bytes > 0) std::memcpy(FData, data, bytes);
}

std::uint8_t TSLBlockBuffer::GetElement(std::size_t index) const {
  if (index >= Count()) RaiseIndex(index);
  return FData[index];
}

void TSLBlockBuffer::SetElement(std::size_t index, std::uint8_t value) {
  if (index >= Count()) RaiseIndex(index);
  Modify()[index] = value;
}

TSLGenericBuffer* TSLBlockBuffer::NewClone() const { return new TSLBlockBuffer(this); }
