// The memory allocator: a pool of media samples of one size. A sample
// counts as in use until whoever holds it lets go; a sender that finds none
// free tries again later, and one that finds the pool decommitted (the
// graph stopping) gives up.

#include "platform/dshow_internal.h"

namespace dshow::detail {
namespace {

class TMemAllocator final : public IMemAllocator {
 public:
  HRESULT SetProperties(const ALLOCATOR_PROPERTIES& request, ALLOCATOR_PROPERTIES* actual) override {
    if (actual == nullptr) return E_POINTER;
    if (request.cbBuffer <= 0) return E_INVALIDARG;
    std::lock_guard lock(m_);
    properties_.cBuffers = std::max<long>(request.cBuffers, 1);
    properties_.cbBuffer = request.cbBuffer;
    properties_.cbAlign = 1;
    properties_.cbPrefix = 0;
    *actual = properties_;
    return S_OK;
  }

  HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override {
    if (properties == nullptr) return E_POINTER;
    std::lock_guard lock(m_);
    *properties = properties_;
    return S_OK;
  }

  HRESULT Commit() override {
    std::lock_guard lock(m_);
    if (properties_.cbBuffer <= 0) return VFW_E_SIZENOTSET;
    committed_ = true;
    return S_OK;
  }

  HRESULT Decommit() override {
    std::lock_guard lock(m_);
    committed_ = false;
    return S_OK;
  }

  HRESULT GetBuffer(TPtr<IMediaSample>* sample) override {
    if (sample == nullptr) return E_POINTER;
    std::lock_guard lock(m_);
    if (!committed_) return VFW_E_NOT_COMMITTED;
    if (outstanding_->load() >= properties_.cBuffers) return E_FAIL;
    outstanding_->fetch_add(1);
    *sample = TPtr<IMediaSample>(new TMediaSample(
        std::vector<std::uint8_t>(static_cast<std::size_t>(properties_.cbBuffer)), 0, 0,
        outstanding_));
    return S_OK;
  }

 private:
  std::mutex m_;
  ALLOCATOR_PROPERTIES properties_;
  bool committed_ = false;
  std::shared_ptr<std::atomic<int>> outstanding_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace

TPtr<IUnknown> NewMemoryAllocator() { return TPtr<IUnknown>(new TMemAllocator()); }

}  // namespace dshow::detail
