#include "devices/DSGraph.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unistd.h>

#include "devices/DSDeviceList.h"
#include "platform/mainthread.h"

using namespace dshow;

// --- TDSFilterItem ---------------------------------------------------------

const vcl::ClassInfo& TDSFilterItem::StaticClass() {
  using C = TDSFilterItem;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TDSFilterItem", &vcl::TCollectionItem::StaticClass())
          .Property("FilterName", &C::FilterName, &C::SetFilterName, std::string())
          .Build();
  return info;
}

void TDSFilterItem::DefineProperties(vcl::TFiler& filer) {
  DefineDeviceData(filer, FDisplayName, FFilterName, [this] { return !FDisplayName.empty(); });
}

void TDSFilterItem::SetFilterName(const std::string& name) {
  if (name.empty()) {
    FFilterName.clear();
    FDisplayName.clear();
    return;
  }
  const TVLDSCapDeviceList filters(CLSID_LegacyAmFilterCategory);
  const std::string displayName = filters.DisplayNameOf(name);
  if (displayName.empty()) return;
  FFilterName = name;
  FDisplayName = displayName;
}

TDSFilterItems::TDSFilterItems()
    : vcl::TCollection([] { return std::make_unique<TDSFilterItem>(); }) {}

TDSFilterItem* TDSFilterItems::Item(int index) const {
  return static_cast<TDSFilterItem*>(Items(index));
}

// --- TDSGraph -------------------------------------------------------------

const vcl::ClassInfo& TDSGraph::StaticClass() {
  using C = TDSGraph;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TDSGraph", &vcl::TPersistent::StaticClass())
          .Collection("AdditionalFilters", &C::AdditionalFilters)
          .Property("Register", &C::Register, &C::SetRegister, false)
          .Event("OnError", &C::OnError)
          .Event("OnWarning", &C::OnWarning)
          .Event("OnGraphBuilt", &C::OnGraphBuilt)
          .Event("OnDeviceLost", &C::OnDeviceLost)
          .Event("OnAborted", &C::OnAborted)
          .Event("OnStarvation", &C::OnStarvation)
          .Build();
  return info;
}

TDSGraph::TDSGraph(vcl::TComponent* owner, std::shared_ptr<TOWLock> lock, TEventCallback onEvent)
    : FOwner(owner), FLock(std::move(lock)), FOnEvent(std::move(onEvent)),
      FAlive(std::make_shared<TDSGraph*>(this)) {}

TDSGraph::~TDSGraph() {
  *FAlive = nullptr;
  if (FMediaEvent) FMediaEvent->SetNotifyWindow(nullptr);
  RevokeFromTable();
}

void TDSGraph::Assign(const TDSGraph& other) {
  SetRegister(other.FRegister);
  OnError = other.OnError;
  OnWarning = other.OnWarning;
  OnGraphBuilt = other.OnGraphBuilt;
  FAdditionalFilters.Clear();
  for (int i = 0; i < other.FAdditionalFilters.Count(); ++i) {
    auto* item = static_cast<TDSFilterItem*>(FAdditionalFilters.Add());
    item->SetFilterName(other.FAdditionalFilters.Item(i)->FilterName());
  }
}

void TDSGraph::SetRegister(bool value) {
  if (FRegister == value) return;
  FRegister = value;
  if (!FBuilt) return;
  if (value) {
    RegisterInTable();
  } else {
    RevokeFromTable();
  }
}

bool TDSGraph::CreateFilterGraph() {
  if (FFilterGraph) return true;
  const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, &FFilterGraph);
  if (FAILED(hr)) {
    ReportError("Can't build DirectShow graph.", hr, LastErrorCause());
    return false;
  }
  return true;
}

bool TDSGraph::CreateCaptureBuilder() {
  if (FCaptureBuilder) return true;
  HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, &FCaptureBuilder);
  if (SUCCEEDED(hr)) hr = FCaptureBuilder->SetFiltergraph(FFilterGraph.Get());
  if (FAILED(hr)) {
    FCaptureBuilder.Reset();
    ReportError("Can't build DirectShow graph builder.", hr, LastErrorCause());
    return false;
  }
  return true;
}

bool TDSGraph::AddAdditionalFilters() {
  if (FAdditionalFilters.Count() == 0) return true;
  bool all = true;
  const TVLDSCapDeviceList filters(CLSID_LegacyAmFilterCategory);
  for (int i = 0; i < FAdditionalFilters.Count(); ++i) {
    const TDSFilterItem* item = FAdditionalFilters.Item(i);
    if (UpperCase(item->FilterName()) == "NONE") continue;
    TPtr<IBaseFilter> filter;
    const TPtr<IMoniker> moniker = filters.MonikerOf(item->DisplayName());
    if (!moniker || FAILED(moniker->BindToObject(&filter)) || !FFilterGraph ||
        FAILED(FFilterGraph->AddFilter(filter.Get(), item->FilterName() + "(Additional " +
                                                         std::to_string(i + 1) + ")"))) {
      all = false;
    }
  }
  return all;
}

void TDSGraph::MarkBuilt() {
  if (FBuilt) return;
  if (FRegister) RegisterInTable();
  FBuilt = true;
}

void TDSGraph::MarkUnbuilt() {
  if (!FBuilt) return;
  if (FRegister) RevokeFromTable();
  FBuilt = false;
}

void TDSGraph::RegisterInTable() {
  if (FTableCookie != 0 || !FFilterGraph) return;
  char name[64];
  std::snprintf(name, sizeof name, "FilterGraph %8p pid %8x", static_cast<void*>(FFilterGraph.Get()),
                static_cast<unsigned>(getpid()));
  RotRegister(name, FFilterGraph.Get(), &FTableCookie);
}

void TDSGraph::RevokeFromTable() {
  if (FTableCookie == 0) return;
  RotRevoke(FTableCookie);
  FTableCookie = 0;
}

bool TDSGraph::ConnectEvents() {
  if (!FFilterGraph) return false;
  FMediaEvent = Query<IMediaEventEx>(FFilterGraph);
  if (!FMediaEvent) return false;
  std::weak_ptr<TDSGraph*> alive = FAlive;
  FMediaEvent->SetNotifyWindow([alive] {
    mainthread::Post([alive] {
      if (auto graph = alive.lock(); graph && *graph != nullptr) (*graph)->HandleGraphEvents();
    });
  });
  FMediaEvent->SetNotifyFlags(0);
  return true;
}

void TDSGraph::HandleGraphEvents() {
  auto section = FLock->WriteLock();
  if (!section) return;
  while (FMediaEvent) {
    // Held across the handlers: one of them may release the graph.
    const TPtr<IMediaEventEx> events = FMediaEvent;
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (FAILED(events->GetEvent(&code, &p1, &p2, 0))) break;
    const bool freedFirst = code == EC_ERRORABORT || code == EC_DEVICE_LOST;
    if (freedFirst) events->FreeEventParams(code, p1, p2);
    struct FreeAfter {
      IMediaEventEx* events;
      long code;
      LONG_PTR p1, p2;
      bool active;
      ~FreeAfter() {
        if (active) events->FreeEventParams(code, p1, p2);
      }
    } freeAfter{events.Get(), code, p1, p2, !freedFirst};
    // The handlers run without the section, as any call out of a component.
    auto unlock = FLock->UnlockSection();
    if (FOnEvent) FOnEvent(code, p1, p2);
    if (code == EC_ERRORABORT) OnAborted(FOwner);
    if (code == EC_STARVATION) OnStarvation(FOwner);
    if (code == EC_DEVICE_LOST) OnDeviceLost(FOwner);
  }
}

void TDSGraph::RemoveDownstream(IBaseFilter* filter) {
  if (filter == nullptr) return;
  std::vector<TPtr<IPin>> pins;
  if (FAILED(filter->EnumPins(&pins))) return;
  for (const TPtr<IPin>& pin : pins) {
    TPtr<IPin> peer;
    if (FAILED(pin->ConnectedTo(&peer)) || !peer) continue;
    PIN_DIRECTION dir;
    if (FAILED(peer->QueryDirection(&dir)) || dir != PIN_DIRECTION::PINDIR_INPUT) continue;
    PIN_INFO info;
    if (FAILED(peer->QueryPinInfo(&info))) continue;
    RemoveDownstream(info.pFilter.Get());
    if (FFilterGraph) {
      FFilterGraph->Disconnect(peer.Get());
      FFilterGraph->Disconnect(pin.Get());
      FFilterGraph->RemoveFilter(info.pFilter.Get());
    }
  }
}

void TDSGraph::ReleaseInterfaces() {
  if (FMediaEvent) FMediaEvent->SetNotifyWindow(nullptr);
  FMediaEvent.Reset();
  FCaptureBuilder.Reset();
  FFilterGraph.Reset();
}

void TDSGraph::ReportError(const std::string& text, std::int32_t code, const std::string& cause) {
  ReportDeviceError(FOwner, OnError, text, static_cast<std::uint32_t>(code), cause);
}

void TDSGraph::ReportWarning(const std::string& text, std::int32_t code) {
  ReportDeviceWarning(FOwner, OnWarning, text, static_cast<std::uint32_t>(code));
}
