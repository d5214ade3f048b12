#pragma once

// Buffer objects: what operations carry between components. A buffer object
// is a small reference-counted view (size, data pointer, ownership) of a
// storage block that several buffer objects may share; data is copied only
// when a sharer writes (copy on write, MakeWritable).
//
// Threads: the reference count is atomic and the block guards its own
// counts, so a buffer may be handed to and released on any thread. One
// buffer object is used by one thread at a time; two buffer objects sharing
// a block may be used on two threads at once, each writing only after
// asking for a write pointer.
//
// Ownership: a buffer is created as an owner of its block. Owners expect
// their samples to stay as they are, so an owner that writes while another
// owner holds the block first gets a private copy. A buffer that gives up
// ownership lets the remaining owner write in place; if it writes itself
// later, it gets a copy unless no owner holds the block.

#include <cstddef>
#include <cstdint>
#include <string>

#include "dataflow/Interfaced.h"
#include "dataflow/SLSmartBuffer.h"

class TSLGenericBuffer;
class TSLBlockBuffer;
using ISLGenericBuffer = TPtr<TSLGenericBuffer>;
using ISLBlockBuffer = TPtr<TSLBlockBuffer>;

// Numbers the buffers of a stream in the order they were produced.
using TSLSequenceStamp = std::int64_t;

class TSLGenericBuffer : public TInterfacedObject {
 public:
  // Buffer objects come and go with every buffer of a stream: their memory
  // is recycled by the block pool, as their blocks are.
  static void* operator new(std::size_t size);
  static void operator delete(void* memory, std::size_t size) noexcept;

  // Shares source's block: lets go of the old block, holds source's as an
  // owner, and takes source's size and data pointer. No data is copied.
  // Throws ESLException when source's block is of a kind this buffer cannot
  // read (the samples of an audio buffer as reals, say).
  void Assign(const TSLGenericBuffer& source);

  // The elements, without a copy; nullptr when the buffer holds no block.
  const std::uint8_t* Read() const { return FData; }
  // A pointer to write through: a private copy of the block first when
  // others own it. Write() does not keep the contents in that copy,
  // Modify() does.
  std::uint8_t* Write();
  std::uint8_t* Modify();

  // Bytes in use, including an audio buffer's header.
  std::size_t Size() const { return FSize; }
  // Bytes of elements (Size() less any header).
  std::size_t DataSize() const { return FSize > DataOffset() ? FSize - DataOffset() : 0; }
  // Whole elements.
  std::size_t Count() const;
  virtual std::size_t ElementSize() const = 0;

  TSLSequenceStamp SequenceStamp() const { return FSequenceStamp; }
  void SetSequenceStamp(TSLSequenceStamp stamp) { FSequenceStamp = stamp; }

  // Copies count elements of source, from element srcOffset on, over this
  // buffer's elements from dstOffset on; source's bytes are counted in this
  // buffer's element size. Source may be this buffer or share its block.
  // ERangeError "Index out of range = %u" when either range leaves its
  // buffer (nothing is copied then).
  virtual void CopyRange(std::size_t dstOffset, const TSLGenericBuffer& source, std::size_t count,
                         std::size_t srcOffset);

  // Sets the element count. 0 sets the size to 0 and a smaller count only
  // the size; a larger one grows in place when the block is this buffer's
  // alone and large enough, else moves to a new block, copying the old
  // contents when keepContents. Throws std::length_error beyond the
  // largest block.
  virtual void Resize(std::size_t count, bool keepContents = true);

  // Copy on write: makes the block this buffer's own, copying the contents
  // into a new block when keepContents. Does nothing when no other owner
  // holds the block.
  void MakeWritable(bool keepContents);

  // A new buffer object of the same class sharing this block.
  ISLGenericBuffer Clone() const { return ISLGenericBuffer(NewClone()); }

  // Writes the elements' bytes to a new file of that name, replacing any.
  // LoadFromFile resizes the buffer to the file's bytes and reads them.
  // Both throw ESLException with a sentence naming the file and the cause
  // when the file cannot be opened, read or written, or does not hold a
  // whole number of elements; the buffer is unchanged then.
  void SaveToFile(const std::string& fileName) const;
  void LoadFromFile(const std::string& fileName);

  // Stops counting as an owner: the remaining owner may write in place.
  void GiveUpOwnership();
  bool IsOwner() const { return FOwner; }

  // Reads the data pointer (and an audio buffer's cached header values)
  // again from the block.
  virtual void RefreshPointers();

  // The block, for tests and diagnostics.
  const TSLSmartBuffer* Block() const { return FBlock; }
  bool SharesBlockWith(const TSLGenericBuffer& other) const {
    return FBlock != nullptr && FBlock == other.FBlock;
  }

  // Buffer objects alive in the whole program (diagnostics).
  static std::int64_t LiveCount();

 protected:
  TSLGenericBuffer();
  ~TSLGenericBuffer() override;

  // A new, unheld block of the kind this class reads, for `bytes` bytes
  // (nullptr for 0).
  virtual TSLSmartBuffer* NewBlock(std::int64_t bytes) const = 0;
  // Whether this class can read a block of that kind.
  virtual bool Accepts(const TSLSmartBuffer& block) const = 0;
  virtual TSLGenericBuffer* NewClone() const = 0;
  // Bytes in front of the elements in the block (an audio header).
  virtual std::size_t DataOffset() const { return 0; }
  // The class name users read in errors: "real array", "audio buffer".
  virtual const char* KindName() const = 0;
  // LoadFromFile: makes room for `bytes` bytes of elements, contents
  // discarded.
  virtual void PrepareLoad(std::size_t bytes);

  // Holds block (a new, unheld one, or one another buffer holds) as an
  // owner instead of the current block; nullptr lets go of the block.
  // Refreshes the pointers; the size is the caller's to set.
  void HoldBlock(TSLSmartBuffer* block);
  // Makes an unshared buffer of count elements (of ElementSize()) on a new
  // block. Throws std::length_error beyond the largest block.
  void AllocateElements(std::size_t count);
  // count * ElementSize(), or std::length_error beyond the largest block.
  std::size_t CheckedBytes(std::size_t count) const;
  // Constructors that share: a null source leaves the buffer empty.
  template <class Source>
  void ShareFrom(const Source& source) {
    if (source != nullptr) Assign(*source);
  }
  // Under the block's lock: may this buffer write in place?
  bool ExclusiveForThis() const;
  // Raises ERangeError unless count elements from offset lie in this buffer.
  void CheckRange(std::size_t offset, std::size_t count) const;
  [[noreturn]] static void RaiseIndex(std::size_t index);

  TSLSmartBuffer* FBlock = nullptr;
  std::size_t FSize = 0;
  std::uint8_t* FData = nullptr;
  bool FOwner = false;
  TSLSequenceStamp FSequenceStamp = 0;
};

// A buffer on a block of plain memory.
class TSLMemoryBuffer : public TSLGenericBuffer {
 protected:
  TSLSmartBuffer* NewBlock(std::int64_t bytes) const override;
  bool Accepts(const TSLSmartBuffer& block) const override;
};

// A raw block of bytes (the generator's work block, binary streams).
class TSLBlockBuffer : public TSLMemoryBuffer {
 public:
  TSLBlockBuffer() = default;
  explicit TSLBlockBuffer(std::size_t bytes) { AllocateElements(bytes); }
  TSLBlockBuffer(const void* data, std::size_t bytes);
  // Shares source's block.
  explicit TSLBlockBuffer(const TSLGenericBuffer* source) { ShareFrom(source); }

  std::size_t ElementSize() const override { return 1; }

  // ERangeError "Index out of range = %u" past the end. Setting keeps the
  // other bytes (copy on write).
  std::uint8_t GetElement(std::size_t index) const;
  void SetElement(std::size_t index, std::uint8_t value);

  ISLBlockBuffer Clone() const { return ISLBlockBuffer(static_cast<TSLBlockBuffer*>(NewClone())); }

 protected:
  ~TSLBlockBuffer() override = default;
  TSLGenericBuffer* NewClone() const override;
  const char* KindName() const override { return "byte block"; }
};
