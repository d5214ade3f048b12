// Pins and filters: what every filter of the capture graph layer shares.

#include "platform/dshow_internal.h"

namespace dshow::detail {

// Keeps the two ends of each pin connection and the list of pins a filter hands out. ConnectPins
// takes the type the output pin offers, lets the input pin check it, then stores peer and type on
// both sides; DropPeer clears one side only, so ending a connection takes a call on each pin.
// Owner, peer and type change under the pin's mutex, while name and direction are const and read
// without it. A filter builds its pins through MakePins on first use and cuts them loose when it
// is destroyed.
TPin::TPin(TFilter* owner, std::string name, PIN_DIRECTION dir)
    : owner_(owner), name_(std::move(name)), dir_(dir) {}

TPtr<IBaseFilter> TPin::Owner() {
  std::lock_guard lock(m_);
  return TPtr<IBaseFilter>(owner_);
}

HRESULT TPin::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = Owner();
  info->dir = dir_;
  info->achName = name_;
  return S_OK;
}

HRESULT TPin::QueryDirection(PIN_DIRECTION* dir) {
  if (dir == nullptr) return E_POINTER;
  *dir = dir_;
  return S_OK;
}

HRESULT TPin::ConnectedTo(TPtr<IPin>* peer) {
  if (peer == nullptr) return E_POINTER;
  std::lock_guard lock(m_);
  *peer = TPtr<IPin>(peer_.Get());
  return peer_ ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT TPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  std::lock_guard lock(m_);
  if (!peer_) return VFW_E_NOT_CONNECTED;
  *type = type_;
  return S_OK;
}

HRESULT TPin::EnumMediaTypes(std::vector<AM_MEDIA_TYPE>* types) {
  if (types == nullptr) return E_POINTER;
  types->clear();
  AM_MEDIA_TYPE type;
  // S_FALSE still passes SUCCEEDED, so a caller that tests only for failure gets an empty list.
  if (!OfferedType(&type)) return S_FALSE;
  types->push_back(std::move(type));
  return S_OK;
}

bool TPin::IsConnected() {
  std::lock_guard lock(m_);
  return static_cast<bool>(peer_);
}

TPtr<TPin> TPin::Peer() {
  std::lock_guard lock(m_);
  return peer_;
}

void TPin::DropPeer() {
  TPtr<TPin> old;  // released outside the lock: it may be the last reference
  std::lock_guard lock(m_);
  old.Swap(peer_);
  type_ = AM_MEDIA_TYPE{};
}

void TPin::SetPeer(TPin* peer, const AM_MEDIA_TYPE& type) {
  std::lock_guard lock(m_);
  peer_ = TPtr<TPin>(peer);
  type_ = type;
}

void TPin::SetConnectionType(const AM_MEDIA_TYPE& type) {
  std::lock_guard lock(m_);
  // An unconnected pin keeps the blank type DropPeer left, so a late change cannot leave a type
  // without a peer.
  if (peer_) type_ = type;
}

void TPin::Orphan() {
  std::lock_guard lock(m_);
  owner_ = nullptr;
}

HRESULT ConnectPins(TPin* out, TPin* in) {
  if (out == nullptr || in == nullptr) return E_POINTER;
  if (out->Direction() != PIN_DIRECTION::PINDIR_OUTPUT ||
      in->Direction() != PIN_DIRECTION::PINDIR_INPUT) {
    return E_INVALIDARG;
  }
  if (out->IsConnected() || in->IsConnected()) return VFW_E_ALREADY_CONNECTED;
  AM_MEDIA_TYPE type;
  if (!out->OfferedType(&type)) return VFW_E_TYPE_NOT_ACCEPTED;
  const HRESULT hr = in->CheckType(type);
  if (FAILED(hr)) {
    WaveFormat w;
    // Only a refused type sets a cause; the earlier returns leave the thread's last cause as it
    // was.
    SetLastErrorCause(ParseWaveFormat(type, &w)
                          ? "the pin \"" + in->PinName() + "\" does not take " + Describe(w)
                          : "the pin \"" + in->PinName() + "\" does not take the type offered");
    return hr;
  }
  // From here each pin holds a counted reference to the other, a cycle that lasts until DropPeer
  // breaks it.
  out->SetPeer(in, type);
  in->SetPeer(out, type);
  return S_OK;
}

// Walks pins_ itself rather than calling Pins(), which could reach the pure virtual MakePins once
// the derived part is gone.
TFilter::~TFilter() {
  // Pins kept by others outlive their filter: they forget it, and the
  // connections through them end.
  for (auto& pin : pins_) {
    if (auto peer = pin->Peer()) peer->DropPeer();
    pin->DropPeer();
    pin->Orphan();
  }
}

std::string TFilter::Name() {
  std::lock_guard lock(m_);
  return name_;
}

void TFilter::JoinGraph(std::weak_ptr<TGraphEvents> events, std::string name) {
  std::lock_guard lock(m_);
  // Tested before the move below empties the argument. An expired pointer means leaving the graph,
  // which also clears the name.
  inGraph_ = !events.expired();
  events_ = std::move(events);
  name_ = inGraph_ ? std::move(name) : std::string();
}

bool TFilter::InGraph() {
  std::lock_guard lock(m_);
  return inGraph_;
}

std::weak_ptr<TGraphEvents> TFilter::Events() {
  std::lock_guard lock(m_);
  return events_;
}

std::vector<TPtr<TPin>> TFilter::Pins() {
  {
    std::lock_guard lock(m_);
    if (pinsMade_) return pins_;
  }
  // Made outside the lock: making the pins may ask the device.
  auto made = MakePins();
  std::lock_guard lock(m_);
  // Checked again because two threads may both have made pins: the first list stored wins, so
  // every caller sees the same pins.
  if (!pinsMade_) {
    pins_ = std::move(made);
    pinsMade_ = true;
  }
  return pins_;
}

HRESULT TFilter::EnumPins(std::vector<TPtr<IPin>>* pins) {
  if (pins == nullptr) return E_POINTER;
  pins->clear();
  for (auto& pin : Pins()) pins->push_back(TPtr<IPin>(pin.Get()));
  return S_OK;
}

std::vector<TPtr<TPin>> PinsOf(IBaseFilter* filter) {
  // A null filter fails this cast too and gives an empty list.
  auto* ours = dynamic_cast<TFilter*>(filter);
  if (ours == nullptr) return {};
  std::vector<TPtr<IPin>> pins;
  // EnumPins is the public way in, as Pins() is protected; its interface pointers are cast back to
  // TPin below.
  ours->EnumPins(&pins);
  std::vector<TPtr<TPin>> result;
  for (auto& p : pins) {
    if (auto* pin = dynamic_cast<TPin*>(p.Get())) result.push_back(TPtr<TPin>(pin));
  }
  return result;
}

}  // namespace dshow::detail
