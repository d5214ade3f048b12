// The filter graph: the filters it holds by name, starting and stopping
// them, and the queue of events they post.

#include <algorithm>
#include <chrono>

#include "platform/dshow_internal.h"

namespace dshow::detail {

// --- Events -------------------------------------------------------------------

TGraphEvents::~TGraphEvents() {
  for (const auto& e : queue_) {
    if (HoldsObject(e.code) && e.param1 != 0) reinterpret_cast<IUnknown*>(e.param1)->Release();
  }
}

void TGraphEvents::Post(long code, LONG_PTR param1, LONG_PTR param2) {
  std::function<void()> notify;
  {
    std::lock_guard lock(m_);
    queue_.push_back({code, param1, param2});
    cv_.notify_all();
    if (!notify_) return;
    notify = notify_;
    ++notifying_;
    notifiers_.push_back(std::this_thread::get_id());
  }
  // Called without the lock: the function may read the events at once.
  notify();
  std::lock_guard lock(m_);
  --notifying_;
  notifiers_.erase(std::find(notifiers_.begin(), notifiers_.end(), std::this_thread::get_id()));
  cv_.notify_all();
}

HRESULT TGraphEvents::Get(long* code, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs) {
  if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
  std::unique_lock lock(m_);
  if (queue_.empty() && timeoutMs != 0) {
    const auto ready = [&] { return !queue_.empty(); };
    if (timeoutMs < 0) {
      cv_.wait(lock, ready);
    } else {
      cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
  }
  if (queue_.empty()) return E_ABORT;
  const Event e = queue_.front();
  queue_.pop_front();
  *code = e.code;
  *param1 = e.param1;
  *param2 = e.param2;
  return S_OK;
}

void TGraphEvents::SetNotify(std::function<void()> notify) {
  std::function<void()> old;  // destroyed outside the lock
  std::unique_lock lock(m_);
  old = std::move(notify_);
  notify_ = std::move(notify);
  // Whoever removes the function may free what it refers to: no call of
  // the old one may still be running, except one that is making this call.
  const auto self = std::this_thread::get_id();
  cv_.wait(lock, [&] {
    return notifying_ == 0 || (notifying_ == 1 && std::find(notifiers_.begin(), notifiers_.end(),
                                                            self) != notifiers_.end());
  });
}

// --- Graph --------------------------------------------------------------------

namespace {

class TFilterGraph final : public IGraphBuilder,
                           public IMediaControl,
                           public IMediaEventEx,
                           public IMediaSeeking {
 public:
  TFilterGraph() : events_(std::make_shared<TGraphEvents>()) {}

  ~TFilterGraph() override {
    // A running capture thread must end before its filter is let go.
    StopAll();
    for (auto& entry : filters_) {
      for (auto& pin : PinsOf(entry.filter.Get())) pin->DropPeer();
      entry.filter->JoinGraph({}, {});
    }
  }

  // IFilterGraph
  HRESULT AddFilter(IBaseFilter* filter, const std::string& name) override {
    auto* ours = dynamic_cast<TFilter*>(filter);
    if (ours == nullptr) return E_POINTER;
    std::lock_guard lock(m_);
    if (ours->InGraph()) {
      SetLastErrorCause("the filter is already in a graph");
      return E_INVALIDARG;
    }
    ours->JoinGraph(events_, UniqueName(name.empty() ? ours->DefaultName() : name));
    filters_.push_back({TPtr<TFilter>(ours)});
    return S_OK;
  }

  HRESULT RemoveFilter(IBaseFilter* filter) override {
    TPtr<TFilter> removed;
    {
      std::lock_guard lock(m_);
      auto it = Find(filter);
      if (it == filters_.end()) return VFW_E_NOT_FOUND;
      removed = it->filter;
      filters_.erase(it);
    }
    // Stopped first: its thread must not deliver into pins being cut.
    removed->Stop();
    for (auto& pin : PinsOf(removed.Get())) {
      if (auto peer = pin->Peer()) peer->DropPeer();
      pin->DropPeer();
    }
    removed->JoinGraph({}, {});
    return S_OK;
  }

  HRESULT FindFilterByName(const std::string& name, TPtr<IBaseFilter>* filter) override {
    if (filter == nullptr) return E_POINTER;
    std::lock_guard lock(m_);
    for (auto& entry : filters_) {
      if (entry.filter->Name() == name) {
        *filter = TPtr<IBaseFilter>(entry.filter.Get());
        return S_OK;
      }
    }
    filter->Reset();
    return VFW_E_NOT_FOUND;
  }

  HRESULT Disconnect(IPin* pin) override {
    auto* ours = dynamic_cast<TPin*>(pin);
    if (ours == nullptr) return E_POINTER;
    std::lock_guard lock(m_);
    if (state_ != FILTER_STATE::State_Stopped) return VFW_E_WRONG_STATE;
    if (!ours->IsConnected()) return S_FALSE;
    ours->DropPeer();
    return S_OK;
  }

  // IMediaControl
  HRESULT Run() override {
    std::lock_guard lock(control_);
    if (State() == FILTER_STATE::State_Running) return S_OK;
    const auto filters = UpstreamFirst();
    // Sinks first, so that they are ready for what the sources send.
    std::vector<TPtr<TFilter>> started;
    for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
      const HRESULT hr = (*it)->Run();
      if (FAILED(hr)) {
        // The cause is the failing filter's; stopping the others keeps it.
        const std::string cause = LastErrorCause();
        for (auto& f : started) f->Stop();
        SetLastErrorCause(cause);
        return hr;
      }
      started.push_back(*it);
    }
    SetState(FILTER_STATE::State_Running);
    return S_OK;
  }

  // Paused streams nothing and keeps no device open here: a capture
  // device has nothing to cue.
  HRESULT Pause() override {
    std::lock_guard lock(control_);
    if (State() == FILTER_STATE::State_Running) StopAll();
    SetState(FILTER_STATE::State_Paused);
    return S_OK;
  }

  HRESULT Stop() override {
    std::lock_guard lock(control_);
    StopAll();
    SetState(FILTER_STATE::State_Stopped);
    return S_OK;
  }

  HRESULT GetState(long, FILTER_STATE* state) override {
    if (state == nullptr) return E_POINTER;
    *state = State();
    return S_OK;
  }

  // IMediaEventEx
  HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs) override {
    return events_->Get(code, param1, param2, timeoutMs);
  }

  HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR) override {
    if (TGraphEvents::HoldsObject(code) && param1 != 0) {
      reinterpret_cast<IUnknown*>(param1)->Release();
    }
    return S_OK;
  }

  HRESULT SetNotifyWindow(std::function<void()> notify) override {
    events_->SetNotify(std::move(notify));
    return S_OK;
  }

  HRESULT SetNotifyFlags(long flags) override {
    return flags == 0 || flags == 1 ? S_OK : E_INVALIDARG;
  }

  // IMediaSeeking: the position of the first filter that knows one (the
  // multiplexer of a recording graph).
  HRESULT SetTimeFormat(const GUID& format) override { return timeFormat_.Set(format); }
  HRESULT GetTimeFormat(GUID* format) override { return timeFormat_.Get(format); }
  HRESULT GetCurrentPosition(std::int64_t* position) override {
    if (position == nullptr) return E_POINTER;
    GUID format;
    GetTimeFormat(&format);
    for (auto& f : Filters()) {
      if (auto seeking = Query<IMediaSeeking>(f.Get())) {
        seeking->SetTimeFormat(format);
        return seeking->GetCurrentPosition(position);
      }
    }
    *position = 0;
    return S_OK;
  }

 private:
  struct Entry {
    TPtr<TFilter> filter;
  };

  std::vector<Entry>::iterator Find(IBaseFilter* filter) {
    return std::find_if(filters_.begin(), filters_.end(), [&](const Entry& e) {
      return static_cast<IBaseFilter*>(e.filter.Get()) == filter;
    });
  }

  // Under m_: the name, or the name followed by " 0001", " 0002", ... when
  // a filter of the graph has it already.
  std::string UniqueName(const std::string& name) {
    auto taken = [&](const std::string& n) {
      return std::any_of(filters_.begin(), filters_.end(),
                         [&](const Entry& e) { return e.filter->Name() == n; });
    };
    if (!taken(name)) return name;
    for (int i = 1;; ++i) {
      char suffix[16];
      std::snprintf(suffix, sizeof(suffix), " %04d", i);
      if (!taken(name + suffix)) return name + suffix;
    }
  }

  std::vector<TPtr<TFilter>> Filters() {
    std::lock_guard lock(m_);
    std::vector<TPtr<TFilter>> list;
    for (auto& e : filters_) list.push_back(e.filter);
    return list;
  }

  // The filters ordered so that each comes after every filter that sends
  // to it (the order of adding where pins say nothing).
  std::vector<TPtr<TFilter>> UpstreamFirst() {
    auto pending = Filters();
    std::vector<TPtr<TFilter>> ordered;
    const auto feeds = [](TFilter* from, TFilter* to) {
      for (auto& out : PinsOf(from)) {
        if (out->Direction() != PIN_DIRECTION::PINDIR_OUTPUT) continue;
        const TPtr<TPin> peer = out->Peer();
        for (auto& in : PinsOf(to)) {
          if (peer.Get() == in.Get()) return true;
        }
      }
      return false;
    };
    while (!pending.empty()) {
      auto next = std::find_if(pending.begin(), pending.end(), [&](const TPtr<TFilter>& f) {
        return std::none_of(pending.begin(), pending.end(), [&](const TPtr<TFilter>& g) {
          return g.Get() != f.Get() && feeds(g.Get(), f.Get());
        });
      });
      if (next == pending.end()) next = pending.begin();  // a loop: keep the order
      ordered.push_back(*next);
      pending.erase(next);
    }
    return ordered;
  }

  // Sources first: what they still send (a compressor's last block) then
  // finds the sinks running.
  void StopAll() {
    for (auto& f : UpstreamFirst()) f->Stop();
  }

  FILTER_STATE State() {
    std::lock_guard lock(m_);
    return state_;
  }
  void SetState(FILTER_STATE s) {
    std::lock_guard lock(m_);
    state_ = s;
  }

  // Serialises Run, Pause and Stop; never held by a filter's thread.
  std::mutex control_;
  std::mutex m_;
  std::vector<Entry> filters_;
  FILTER_STATE state_ = FILTER_STATE::State_Stopped;
  TSeekingTimeFormat timeFormat_;
  const std::shared_ptr<TGraphEvents> events_;
};

}  // namespace

TPtr<IUnknown> NewFilterGraph() {
  return TPtr<IUnknown>(static_cast<IGraphBuilder*>(new TFilterGraph()));
}

}  // namespace dshow::detail
