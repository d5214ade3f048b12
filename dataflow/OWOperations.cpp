#include "dataflow/OWOperations.h"

#include <atomic>

#include "dataflow/SLGenericBuffer.h"

namespace {
std::atomic<std::uint32_t> lastOperationID{0};
}

TOWNotifyOperation::TOWNotifyOperation()
    : FOperationID(lastOperationID.fetch_add(1, std::memory_order_relaxed) + 1) {}

TOWSuppliedBufferOperation::TOWSuppliedBufferOperation(TPtr<TSLGenericBuffer> buffer)
    : FBuffer(std::move(buffer)) {}

TOWSuppliedBufferOperation::~TOWSuppliedBufferOperation() = default;
