/*
 * Keeps the stamp in the shared block; NewBlock and Accepts together admit only stamped blocks,
 * which is what makes the unchecked casts valid.
 */
#include "dataflow/MLMediaBuffer.h"

TMLTimeStamp TMLMediaBuffer::TimeStamp() const {
  // Every block a media buffer accepts is a media block.
  if (FBlock == nullptr) return {};
  return static_cast<const TMLSmartMediaBuffer*>(FBlock)->TimeStamp();
}

bool TMLMediaBuffer::SetTimeStamp(const TMLTimeStamp& stamp) {
  if (FBlock == nullptr) return false;
  static_cast<TMLSmartMediaBuffer*>(FBlock)->SetTimeStamp(stamp);
  return true;
}

TSLSmartBuffer* TMLMediaBuffer::NewBlock(std::int64_t bytes) const {
  return TMLSmartMediaBuffer::Create(bytes);
}

// Blocks of derived classes pass too; a looser test would break the static_casts above.
bool TMLMediaBuffer::Accepts(const TSLSmartBuffer& block) const {
  return dynamic_cast<const TMLSmartMediaBuffer*>(&block) != nullptr;
}

TSLGenericBuffer* TMLMediaBuffer::NewClone() const { return new TMLMediaBuffer(this); }
