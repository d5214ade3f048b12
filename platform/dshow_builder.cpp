// The capture graph builder: finds a filter's pin by category and media
// type, and connects a source's pin straight to a sink.

#include "platform/dshow_internal.h"

namespace dshow::detail {
namespace {

// Wires filters together inside one filter graph that must be set first: RenderStream and
// SetOutputFileName return E_UNEXPECTED until SetFiltergraph has stored it. Pin choice goes
// through Matches, where a null category or type accepts any pin, a pin without a category fails a
// category request, and a pin with a null major type passes any type request. The mutex guards
// just the stored graph pointer; methods copy it under the lock and do the graph and pin work
// unlocked.
bool Matches(TPin* pin, const GUID* category, const GUID* type) {
  if (category != nullptr) {
    const GUID* own = pin->Category();
    if (own == nullptr || !(*own == *category)) return false;
  }
  if (type != nullptr) {
    const GUID major = pin->MajorType();
    if (!major.IsNull() && !(major == *type)) return false;
  }
  return true;
}

class TCaptureGraphBuilder final : public ICaptureGraphBuilder2 {
 public:
  HRESULT SetFiltergraph(IGraphBuilder* graph) override {
    if (graph == nullptr) return E_POINTER;
    std::lock_guard lock(m_);
    // A second call fails even with the same graph, so the pointer never changes once set.
    if (graph_) return E_UNEXPECTED;  // a builder serves one graph
    graph_ = TPtr<IGraphBuilder>(graph);
    return S_OK;
  }

  HRESULT FindPin(const GUID* category, const GUID* type, IBaseFilter* filter,
                  TPtr<IPin>* pin) override {
    if (filter == nullptr || pin == nullptr) return E_POINTER;
    // Connected pins count here too, unlike in FreeOutput; the first match in PinsOf order wins.
    for (auto& p : PinsOf(filter)) {
      if (p->Direction() == PIN_DIRECTION::PINDIR_OUTPUT && Matches(p.Get(), category, type)) {
        *pin = TPtr<IPin>(p.Get());
        return S_OK;
      }
    }
    pin->Reset();
    return VFW_E_NOT_FOUND;
  }

  HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                       IBaseFilter* intermediate, IBaseFilter* sink) override {
    if (source == nullptr) return E_POINTER;
    TPtr<IGraphBuilder> graph;
    {
      std::lock_guard lock(m_);
      graph = graph_;
    }
    if (!graph) return E_UNEXPECTED;
    if (sink == nullptr) return E_INVALIDARG;  // nothing here renders by itself

    // The source is a filter or one of its output pins.
    TPtr<TPin> out;
    if (auto* pin = dynamic_cast<TPin*>(source)) {
      if (pin->Direction() == PIN_DIRECTION::PINDIR_OUTPUT && Matches(pin, category, type))
        out = TPtr<TPin>(pin);
    } else if (auto* filter = dynamic_cast<IBaseFilter*>(source)) {
      out = FreeOutput(filter, category, type);
    }
    if (!out) {
      SetLastErrorCause("the source has no free output pin of that kind");
      return VFW_E_NOT_FOUND;
    }
    // Carries `out` along the chain. With an intermediate, the first pass joins source to
    // intermediate and moves `out` to the intermediate's output, and the second joins that to the
    // sink. A null intermediate is skipped, leaving one connection.
    for (IBaseFilter* next : {intermediate, sink}) {
      if (next == nullptr) continue;
      // Just a TFilter that is not yet in a graph is added; other IBaseFilter implementations go
      // straight to pin lookup.
      if (dynamic_cast<TFilter*>(next) != nullptr && !dynamic_cast<TFilter*>(next)->InGraph()) {
        const HRESULT hr = graph->AddFilter(next, "");
        if (FAILED(hr)) return hr;
      }
      TPtr<TPin> in = FreeInput(next);
      if (!in) {
        SetLastErrorCause("the filter \"" + next->Name() + "\" has no free input pin");
        return VFW_E_CANNOT_CONNECT;
      }
      const HRESULT hr = ConnectPins(out.Get(), in.Get());
      if (hr == VFW_E_TYPE_NOT_ACCEPTED) return VFW_E_CANNOT_CONNECT;  // the cause says why
      if (FAILED(hr)) return hr;
      // Also ends the loop after one pass when intermediate and sink are the same filter.
      if (next == sink) break;
      // The category applied to the source's pin alone, so it is dropped here while the type still
      // filters.
      out = FreeOutput(next, nullptr, type);
      if (!out) {
        SetLastErrorCause("the filter \"" + next->Name() + "\" has no free output pin");
        return VFW_E_CANNOT_CONNECT;
      }
    }
    return S_OK;
  }

  HRESULT SetOutputFileName(const GUID* subtype, const std::string& file, TPtr<IBaseFilter>* mux,
                            TPtr<IFileSinkFilter>* sink) override {
    if (subtype == nullptr || mux == nullptr) return E_POINTER;
    if (!(*subtype == MEDIASUBTYPE_Avi)) {
      SetLastErrorCause("only AVI files are written");
      return E_INVALIDARG;
    }
    if (file.empty()) return E_INVALIDARG;
    TPtr<IGraphBuilder> graph;
    {
      std::lock_guard lock(m_);
      graph = graph_;
    }
    if (!graph) return E_UNEXPECTED;
    // Checked before any filter is created, so an unwritable path leaves the graph untouched.
    if (const HRESULT hr = CheckWritable(file); FAILED(hr)) return hr;
    TPtr<IBaseFilter> muxFilter = NewAviMux();
    TPtr<IBaseFilter> writer = NewFileWriter();
    Query<IFileSinkFilter>(writer)->SetFileName(file);
    HRESULT hr = graph->AddFilter(muxFilter.Get(), "AVI Mux");
    if (SUCCEEDED(hr)) hr = graph->AddFilter(writer.Get(), "File Writer");
    if (SUCCEEDED(hr)) {
      auto out = FreeOutput(muxFilter.Get(), nullptr, nullptr);
      auto in = FreeInput(writer.Get());
      hr = out && in ? ConnectPins(out.Get(), in.Get()) : VFW_E_CANNOT_CONNECT;
    }
    // Undoes the additions, whichever step failed; `hr` keeps the first error and `*mux` is left
    // unassigned.
    if (FAILED(hr)) {
      graph->RemoveFilter(writer.Get());
      graph->RemoveFilter(muxFilter.Get());
      return hr;
    }
    *mux = muxFilter;
    // The sink pointer is optional, whereas a null `mux` was rejected at the top.
    if (sink != nullptr) *sink = Query<IFileSinkFilter>(writer);
    return S_OK;
  }

 private:
  // Skipping connected pins lets repeated RenderStream calls on one filter move on to its next
  // matching output; empty when none is left.
  static TPtr<TPin> FreeOutput(IBaseFilter* filter, const GUID* category, const GUID* type) {
    for (auto& p : PinsOf(filter)) {
      if (p->Direction() == PIN_DIRECTION::PINDIR_OUTPUT && !p->IsConnected() &&
          Matches(p.Get(), category, type)) {
        return p;
      }
    }
    return {};
  }

  static TPtr<TPin> FreeInput(IBaseFilter* filter) {
    for (auto& p : PinsOf(filter)) {
      if (p->Direction() == PIN_DIRECTION::PINDIR_INPUT && !p->IsConnected()) return p;
    }
    return {};
  }

  std::mutex m_;
  TPtr<IGraphBuilder> graph_;
};

}  // namespace

TPtr<IUnknown> NewCaptureGraphBuilder() { return TPtr<IUnknown>(new TCaptureGraphBuilder()); }

}  // namespace dshow::detail
