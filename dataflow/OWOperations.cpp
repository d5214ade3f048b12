/*
 * Numbers operations and routes their allocation through the shared block pool.
 */
#include "dataflow/OWOperations.h"

#include <atomic>

#include "dataflow/SLGenericBuffer.h"
#include "dataflow/SLSmartBufferManager.h"

namespace {
// Last number handed out: the first operation gets 0 + 1 = 1.
std::atomic<std::uint32_t> lastOperationID{0};
}

TOWNotifyOperation::TOWNotifyOperation(TOWOperationKind kind)
    : FOperationID(lastOperationID.fetch_add(1, std::memory_order_relaxed) + 1), FKind(kind) {}

void* TOWNotifyOperation::operator new(std::size_t size) {
  return TSLSmartBufferManager::Instance().GetObjectMemory(size);
}

// The virtual destructor makes size that of the derived class, matching what operator new
// requested.
void TOWNotifyOperation::operator delete(void* memory, std::size_t size) noexcept {
  TSLSmartBufferManager::Instance().ReturnObjectMemory(memory, size);
}

TOWSuppliedBufferOperation::TOWSuppliedBufferOperation(TPtr<TSLGenericBuffer> buffer)
    : TOWSuppliedOperation(TOWOperationKind::SuppliedBuffer), FBuffer(std::move(buffer)) {}

// Defined here because the header only forward-declares TSLGenericBuffer.
TOWSuppliedBufferOperation::~TOWSuppliedBufferOperation() = default;
