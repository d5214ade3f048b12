// The sample grabber: an input pin that takes the media type it was set to
// and hands every sample it receives to a callback, on the thread that
// delivers it. Its output pin is never connected here.

#include <algorithm>

#include "platform/dshow_internal.h"

namespace dshow::detail {
namespace {

// The grabber's input pin holds the grabber's state: a capture thread that
// delivers to it keeps the pin, not the filter, alive.
class TGrabberInput final : public TPin {
 public:
  explicit TGrabberInput(TFilter* owner) : TPin(owner, "Input", PIN_DIRECTION::PINDIR_INPUT) {}

  GUID MajorType() override {
    std::lock_guard lock(m_);
    return wanted_.majortype;
  }

  HRESULT CheckType(const AM_MEDIA_TYPE& type) override {
    std::lock_guard lock(m_);
    return Accepts(wanted_, type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT Receive(IMediaSample* sample) override {
    ISampleGrabberCB* callback;
    long which;
    {
      std::lock_guard lock(m_);
      if (callback_ == nullptr || (oneShot_ && shotTaken_)) return S_OK;
      shotTaken_ = true;
      callback = callback_;
      which = which_;
      callers_.push_back(std::this_thread::get_id());
    }
    REFERENCE_TIME start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    const double time = static_cast<double>(start) / 1e7;
    if (which == 0) {
      callback->SampleCB(time, sample);
    } else {
      std::uint8_t* data = nullptr;
      sample->GetPointer(&data);
      callback->BufferCB(time, data, sample->GetActualDataLength());
    }
    std::lock_guard lock(m_);
    callers_.erase(std::find(callers_.begin(), callers_.end(), std::this_thread::get_id()));
    cv_.notify_all();
    return S_OK;
  }

  HRESULT SetMediaType(const AM_MEDIA_TYPE& type) {
    std::lock_guard lock(m_);
    wanted_ = type;
    return S_OK;
  }

  HRESULT SetCallback(ISampleGrabberCB* callback, long which) {
    if (which != 0 && which != 1) return E_INVALIDARG;
    std::unique_lock lock(m_);
    callback_ = callback;
    which_ = which;
    // The old callback may be freed once this returns: wait for calls of
    // it on other threads (a call on this thread is making this one).
    const auto self = std::this_thread::get_id();
    cv_.wait(lock, [&] {
      return std::all_of(callers_.begin(), callers_.end(), [&](auto id) { return id == self; });
    });
    return S_OK;
  }

  void SetOneShot(bool oneShot) {
    std::lock_guard lock(m_);
    oneShot_ = oneShot;
  }

  // A new run takes a new shot.
  void Rearm() {
    std::lock_guard lock(m_);
    shotTaken_ = false;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  AM_MEDIA_TYPE wanted_;
  ISampleGrabberCB* callback_ = nullptr;
  long which_ = 0;
  bool oneShot_ = false;
  bool shotTaken_ = false;
  std::vector<std::thread::id> callers_;  // threads inside the callback
};

class TGrabberOutput final : public TPin {
 public:
  explicit TGrabberOutput(TFilter* owner) : TPin(owner, "Output", PIN_DIRECTION::PINDIR_OUTPUT) {}
};

class TSampleGrabber final : public TFilter, public ISampleGrabber {
 public:
  TSampleGrabber() : input_(new TGrabberInput(this)), output_(new TGrabberOutput(this)) {}
  ~TSampleGrabber() override {
    input_->Orphan();
    output_->Orphan();
  }

  std::string DefaultName() override { return "SampleGrabber"; }
  HRESULT Run() override {
    input_->Rearm();
    return S_OK;
  }

  HRESULT SetOneShot(bool oneShot) override {
    input_->SetOneShot(oneShot);
    return S_OK;
  }
  HRESULT SetMediaType(const AM_MEDIA_TYPE& type) override { return input_->SetMediaType(type); }
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override {
    return input_->ConnectionMediaType(type);
  }
  // Samples are never kept here: the callback is the only way out.
  HRESULT SetBufferSamples(bool) override { return S_OK; }
  HRESULT SetCallback(ISampleGrabberCB* callback, long which) override {
    return input_->SetCallback(callback, which);
  }

 protected:
  std::vector<TPtr<TPin>> MakePins() override {
    return {TPtr<TPin>(input_.Get()), TPtr<TPin>(output_.Get())};
  }

 private:
  const TPtr<TGrabberInput> input_;
  const TPtr<TGrabberOutput> output_;
};

}  // namespace

TPtr<IUnknown> NewSampleGrabber() {
  return TPtr<IUnknown>(static_cast<IBaseFilter*>(new TSampleGrabber()));
}

}  // namespace dshow::detail
