#pragma once

// A buffer of bytes whose block carries a time stamp: when its samples were
// taken or are due. The stamp lives in the block, so every buffer object
// sharing the block sees the same one, and it travels with the samples when
// a buffer gets a copy of its own.

#include <cstddef>

#include "dataflow/SLGenericBuffer.h"

class TMLMediaBuffer;
using IMLMediaBuffer = TPtr<TMLMediaBuffer>;

class TMLMediaBuffer : public TSLGenericBuffer {
 public:
  TMLMediaBuffer() = default;
  explicit TMLMediaBuffer(std::size_t bytes) { AllocateElements(bytes); }
  // Shares source's block.
  explicit TMLMediaBuffer(const TMLMediaBuffer* source) { ShareFrom(source); }
  explicit TMLMediaBuffer(const IMLMediaBuffer& source) { ShareFrom(source); }

  std::size_t ElementSize() const override { return 1; }

  // Any thread (under the block's lock). A buffer without a block has no
  // stamp: TimeStamp() gives an invalid one and SetTimeStamp stores nothing
  // and returns false.
  TMLTimeStamp TimeStamp() const;
  bool SetTimeStamp(const TMLTimeStamp& stamp);

  IMLMediaBuffer Clone() const { return IMLMediaBuffer(static_cast<TMLMediaBuffer*>(NewClone())); }

 protected:
  ~TMLMediaBuffer() override = default;
  TSLSmartBuffer* NewBlock(std::int64_t bytes) const override;
  bool Accepts(const TSLSmartBuffer& block) const override;
  TSLGenericBuffer* NewClone() const override;
  const char* KindName() const override { return "media buffer"; }
};
