/*
 * Receives sample streams on the channels' pins, keeps the channels in step, and turns what has
 * arrived into a picture. Pin handlers store or queue data under the component lock; a refresh
 * tick on the main thread commits it to the display buffers and asks for a repaint. Painting
 * renders into an off-screen bitmap only when that is stale, through an adapter that shows the
 * renderer the scope's state. The component lock is taken before FScopeSection, and queues are
 * advanced with both held. Once teardown begins, handlers, ticks and posted repaints do nothing.
 */
#include "scope/SLScope.h"

#include <algorithm>
#include <cmath>

#include <QTimer>
#include <QPainter>

#include "dataflow/OWOperations.h"

// --- TLPCustomControl ----------------------------------------------------

const vcl::ClassInfo& TLPCustomControl::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TLPCustomControl>("TLPCustomControl", &vcl::TWinControl::StaticClass())
          .Build();
  return info;
}

void TLPCustomControl::DefineProperties(vcl::TFiler& filer) {
  vcl::TWinControl::DefineProperties(filer);
  vcl::DefineZeroFloats(filer, *this);
}

// --- TSLScope ------------------------------------------------------------

const vcl::ClassInfo& TSLScope::StaticClass() {
  using C = TSLScope;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLScope", &TLPCustomControl::StaticClass())
          .Collection("Channels", static_cast<TSLScopeChannels* (C::*)()>(&C::Channels))
          .Object("InputPins", &C::InputPins)
          .Object("XInputPins", &C::XInputPins)
          .Property("SizeLimit", &C::SizeLimit, &C::SetSizeLimit, 0u)
          .Property("RefreshInterval", &C::RefreshInterval, &C::SetRefreshInterval, 100u)
          .Property("Vertical", &C::Vertical, &C::SetVertical, false)
          .Property("CursorsStayInView", &C::CursorsStayInView, &C::SetCursorsStayInView, true)
          .Object("Title", &C::Title)
          .Object("Legend", &C::Legend)
          .Object("DataView", &C::DataView)
          .Object("XAxis", &C::XAxis)
          .Object("YAxis", &C::YAxis)
          .Object("Zooming", static_cast<TSLDisplayZoom* (C::*)()>(&C::Zooming))
          .Property("NavigateMode", &C::NavigateMode, &C::SetNavigateMode,
                    TSLDisplayNavigateMode::nmZoom)
          .Object("ToolBar", &C::ToolBar)
          .Object("Highlighting", &C::Highlighting)
          .Object("Trigger", &C::Trigger)
          .Object("Readout", &C::Readout)
          .Event("OnOverChannel", &C::OnOverChannel)
          .Event("OnLeaveChannel", &C::OnLeaveChannel)
          .Event("OnDataToolTip", &C::OnDataToolTip)
          .Event("OnCustomMouseHitLabel", &C::OnCustomMouseHitLabel)
          .Event("OnZoomChanged", &C::OnZoomChanged)
          .Build();
  return info;
}

// Builds the parts around one shared lock and then connects their change notices. The timer starts
// last, when the surface, the pins and the first channel are in place.
TSLScope::TSLScope(vcl::TComponent* owner)
    : TLPCustomControl(owner),
      FSurface(new vcl::PaintedWidget),
      FInputPins(std::make_unique<TOWPinList>(this, FCompLock, nullptr,
                                              [this](int index) { return PinName(index); })),
      FXInputPins(std::make_unique<TOWPinList>(this, FCompLock, nullptr,
                                               [this](int index) { return PinName(index); })),
      FXAxis(this, FCompLock),
      FYAxis(this, FCompLock),
      FChannels(this),
      FTitle(this, FCompLock),
      FLegend(this, FCompLock),
      FDataView(this, FCompLock),
      FZooming(this, FCompLock),
      FToolBar(this, FCompLock),
      FHighlighting(this, FCompLock),
      FTriggerSettings(this, FCompLock),
      FReadout(this, FCompLock) {
  // Trigger changes go through a handler of their own, while the readout, highlighting and toolbar
  // settings just need a new picture.
  FTriggerSettings.OnChange = [this](vcl::TPersistent*) { TriggerSettingsChanged(); };
  FTriggerSettings.OnRearm = [this] { RearmTrigger(); };
  FReadout.OnChange = [this](vcl::TPersistent*) { InvalidateImage(); };
  FHighlighting.OnChange = [this](vcl::TPersistent*) { InvalidateImage(); };
  // The toolbar's settings and buttons show in the picture.
  FToolBar.OnChange = [this](vcl::TPersistent*) { InvalidateImage(); };
  FToolBar.OnCopy = [this] { CopyToClipboard(); };
  FToolBar.OnPrint = [this] { PrintImageFlow(); };
  FToolBar.OnSave = [this] { SaveImageFlow(); };
  FToolBar.OnSetup = [this] { ShowProperties(0, 0); };
  // Older stored forms keep the grid colours on the data view.
  FDataView.SetGridAxes(&FXAxis, &FYAxis);
  // Zooming.Mode decides how the selection is drawn.
  FZooming.OnChange = [this](vcl::TPersistent*) { InvalidateImage(); };
  // Painting goes through the off-screen picture; the widget never clears
  // its background first.
  FSurface->setAttribute(Qt::WA_OpaquePaintEvent);
  // The callback captures this, so the destructor has to clear it.
  FSurface->onPaint = [this](QPainter& painter) { PaintTo(painter); };
  SetWidget(FSurface);
  ConnectInput();
  SetColor(vcl::colors::clBlack);
  SetBounds(0, 0, 450, 280);
  // Either pin list can set the number of channels; both handlers end in SetChannelCount.
  FInputPins->SetCountHandler([this](int count) { SetChannelCount(count); });
  FXInputPins->SetCountHandler([this](int count) { SetChannelCount(count); });
  FChannels.Add();
  StartTimer();
}

// Repeats the flags and the timer stop of BeforeDestruction; StopTimer does nothing the second
// time, since FTimer is 0 by then.
TSLScope::~TSLScope() {
  FTakingApart = true;
  *FAlive = false;
  StopTimer();
  // These callbacks reach back into the scope, so they are cut before its parts are cleared.
  FSurface->onPaint = nullptr;
  FSurface->onMouseMove = nullptr;
  FSurface->onMousePress = nullptr;
  FSurface->onMouseRelease = nullptr;
  FSurface->onWheel = nullptr;
  FSurface->onKeyPress = nullptr;
  FSurface->onHover = nullptr;
  if (FHoverTimer != nullptr) FHoverTimer->stop();
  // The channels are cleared while both pin lists still exist.
  FChannels.Clear();
  FInputPins->Clear();
  FXInputPins->Clear();
}

void TSLScope::BeforeDestruction() {
  // Handlers and ticks that arrive from here on are refused by the lock;
  // those in progress are waited for.
  {
    auto stop = FCompLock->StopLock();
    FTakingApart = true;
    *FAlive = false;
  }
  StopTimer();
  TLPCustomControl::BeforeDestruction();
}

// CanPaint refuses while the form is loading, so the layout is marked as changed here, once the
// axis indexes and pin names are settled.
void TSLScope::Loaded() {
  TLPCustomControl::Loaded();
  FYAxis.Loaded();
  for (int i = 0; i < FChannels.Count(); ++i) FChannels.Items(i)->ResolveAxisIndexes(0, 0);
  RefreshPinNames();
  LayoutChanged();
}

// --- Properties ----------------------------------------------------------

void TSLScope::SetSizeLimit(unsigned value) {
  // Clamped before the comparison, so that asking again for too large a value counts as no change.
  value = std::min(value, kMaxSizeLimit);
  auto section = FCompLock->WriteLock();
  if (!section || value == FSizeLimit.load()) return;
  FSizeLimit = value;
  // 0 means no limit, so there is nothing to cut. Any other value shortens what the channels have
  // already taken in, without waiting for the next samples.
  if (value == 0) return;
  std::lock_guard scopeSection(FScopeSection);
  for (int i = 0; i < FChannels.Count(); ++i) FChannels.Items(i)->TruncateIncoming(value);
}

void TSLScope::SetRefreshInterval(unsigned value) {
  value = std::min(value, kMaxRefreshInterval);
  if (value == FRefreshInterval) return;
  FRefreshInterval = value;
  // The interval is given to the timer when it starts, so a new one needs a restart. With 0,
  // StartTimer declines and the scope is left without a timer.
  StopTimer();
  StartTimer();
}

void TSLScope::SetVertical(bool value) {
  if (value == FVertical) return;
  FVertical = value;
  InvalidateImage();
}

void TSLScope::SetHoldState(bool value) {
  if (value == FHold) return;
  // Set before collecting: CollectChannelData returns at once while FHold is true, so the call
  // below has an effect only on release.
  FHold = value;
  // Released: what arrived meanwhile is shown now, not at the next tick.
  CollectChannelData();
  InvalidateImage();
}

void TSLScope::SetNavigateMode(TSLDisplayNavigateMode value) {
  if (value == FNavigateMode) return;
  FNavigateMode = value;
  InvalidateImage();
}

// Channels are added and deleted at the end, so the ones that stay keep their indexes: going from
// 3 to 1 deletes index 2, then index 1.
void TSLScope::SetChannelCount(int count) {
  count = std::clamp(count, 0, kMaxChannels);
  while (FChannels.Count() < count) FChannels.Add();
  while (FChannels.Count() > count) FChannels.DeleteChannel(FChannels.Count() - 1);
}

// The names are gathered first and the mutex is held only for the swap. PinName can then answer
// from the copy without touching the channels.
void TSLScope::RefreshPinNames() {
  std::vector<std::string> names;
  for (int i = 0; i < FChannels.Count(); ++i) names.push_back(FChannels.Items(i)->Name());
  std::lock_guard guard(FPinNamesMutex);
  FPinNames = std::move(names);
}

std::string TSLScope::PinName(int index) const {
  std::lock_guard guard(FPinNamesMutex);
  // The copy changes only in RefreshPinNames, so an index may lie outside it; that gives an empty
  // name.
  if (index < 0 || index >= static_cast<int>(FPinNames.size())) return {};
  return FPinNames[static_cast<std::size_t>(index)];
}

// --- Timer ---------------------------------------------------------------

void TSLScope::StartTimer() {
  // Also returns when a timer is already running, so a second call can't start another and lose
  // the first one's id.
  if (vcl::TComponent::IsDesigning() || FRefreshInterval == 0 || FTimer != 0) return;
  FTimerHook = &mainthread::Current();
  FTimer = FTimerHook->StartTimer(std::chrono::milliseconds(FRefreshInterval),
                                  [this] { RefreshTick(); });
}

void TSLScope::StopTimer() {
  if (FTimer == 0) return;
  // The hook that started it: the current one may have been replaced.
  if (FTimerHook == &mainthread::Current()) FTimerHook->StopTimer(FTimer);
  // A timer id means something only to the hook that issued it. If that hook has been replaced,
  // the id is merely forgotten.
  FTimer = 0;
  FTimerHook = nullptr;
}

// CollectChannelData asks for the same write section again, so this relies on one thread being
// able to nest it.
void TSLScope::RefreshTick() {
  auto section = FCompLock->WriteLock();
  if (!section || FTakingApart || IsDestroying()) return;
  if (CollectChannelData()) InvalidateImage();
}

// --- Intake --------------------------------------------------------------

int TSLScope::InputOperation(TSLScopeChannel* channel,
                             TSLOWComboRealIntComplexPairedQueuedSinkPin* pin,
                             TOWNotifyOperation& operation) {
  // The section is held for the whole operation, so the handlers called below run under the
  // component lock. A refused section drops the operation; the result is 0 in every case.
  auto section = FCompLock->WriteLock();
  if (!section || FTakingApart) return 0;
  if (OWIs<TOWStartOperation>(operation)) {
    StartChannel(*channel, *pin, operation);
  } else if (OWIs<TOWStopOperation>(operation)) {
    pin->ResetAttachment();
    InvalidateImage();
  } else if (auto* supplied = OWAs<TOWSuppliedBufferOperation>(operation)) {
    if (supplied->Buffer() != nullptr) SupplyBuffer(*channel, *pin, supplied->Buffer());
  } else if (auto* single = OWAs<TOWSuppliedSingleOperation>(operation)) {
    // Single values go straight to the channel without the queue, so they aren't kept in step with
    // other channels. The dirty flag lets the next tick ask for a repaint.
    channel->AppendValue(single->Value(), FSizeLimit.load());
    FLayoutDirty = true;
  } else if (auto* real = OWAs<TOWSuppliedRealOperation>(operation)) {
    channel->AppendValue(real->Value(), FSizeLimit.load());
    FLayoutDirty = true;
  } else if (auto* integer = OWAs<TOWSuppliedIntegerOperation>(operation)) {
    channel->AppendValue(integer->Value(), FSizeLimit.load());
    FLayoutDirty = true;
  } else if (OWIs<TOWIgnoreStreamOperation>(operation)) {
    // AllChannelsReady doesn't wait for an ignored pin, so a source that sends nothing can't stall
    // the other channels.
    pin->SetIgnored(true);
  }
  return 0;
}

void TSLScope::StartChannel(TSLScopeChannel& channel,
                            TSLOWComboRealIntComplexPairedQueuedSinkPin& pin,
                            TOWNotifyOperation& start) {
  // A new stream lifts an earlier ignore; otherwise the others would go on without waiting for
  // this channel.
  pin.SetIgnored(false);
  InvalidateImage();
  // Used when the start operation carries no rate; SampleRate falls back to the same number.
  double rate = 10000;
  if (auto* withRate = OWAs<TOWStartSampleRateOperation>(start)) {
    rate = withRate->SampleRate();
  } else if (auto* withRate = OWAs<TOWStartRateOperation>(start)) {
    rate = withRate->Rate();
  }
  channel.FSampleRate = rate;
  pin.SetSampleRate(rate);
  channel.ClearIncoming();
  // Every linked source reports its stream again, so that the other
  // channels' ignore flags are current before anybody waits for them. The
  // component lock is let go while a query travels upstream, so each pin
  // is kept alive by its destroy lock in case its channel goes meanwhile.
  std::vector<std::pair<TOWBasicPin*, TOWDestroyLockSection>> inputs;
  for (int i = 0; i < FChannels.Count(); ++i) {
    if (auto* input = FChannels.Items(i)->InputPin()) {
      TOWDestroyLockSection alive(input->DestroyLock());
      // A pin that is already being destroyed refuses its lock and is left out of the query.
      if (alive) inputs.emplace_back(input, std::move(alive));
    }
  }
  for (auto& [input, alive] : inputs) input->Notify(MakePtr<TOWQueryStreamOperation>());
  inputs.clear();
  if (TSLOWQueuedIntegerRealSinkPin* xPin = channel.XInputPin()) {
    xPin->SetIgnored(false);
    xPin->Notify(MakePtr<TOWQueryStreamOperation>());
    // Read after the query, so that an ignore reported by the X source during it is taken into
    // account. From here on this flag decides whether Y buffers are paired with X values or stored
    // alone.
    channel.FXInputInUse = xPin->IsConnected() && !xPin->Ignored();
  } else {
    channel.FXInputInUse = false;
  }
  channel.FNewData = true;
  // The new rate may change the highest rate among the channels, which SampleRate keeps cached.
  ResetScaleCaches();
}

void TSLScope::SupplyBuffer(TSLScopeChannel& channel,
                            TSLOWComboRealIntComplexPairedQueuedSinkPin& pin,
                            const TPtr<TSLGenericBuffer>& buffer) {
  const std::size_t limit = FSizeLimit.load();
  // Complex buffers already hold both coordinates, so they skip the queue, the X pin and the wait
  // for other channels.
  if (auto* complex = dynamic_cast<TSLComplexBuffer*>(buffer.Get())) {
    // Complex values are points: the real part is X, the imaginary part Y.
    const ISLRealBuffer x = complex->RealPart();
    const ISLRealBuffer y = complex->ImagPart();
    channel.StorePair(*x, *y, limit);
    return;
  }
  // PairedSynchronisation takes FScopeSection itself, so this branch comes before the section is
  // taken here.
  if (channel.FXInputInUse) {
    pin.Queue().Add(buffer);
    PairedSynchronisation(channel);
    return;
  }
  std::lock_guard scopeSection(FScopeSection);
  RefreshLinkFlags();
  const double rate = channel.SampleRate();
  // The queue test must come first: AllChannelsReady advances the other channels when it returns
  // true, so it may be asked only when this buffer is really next.
  if (pin.Queue().BufferCount() == 0 && AllChannelsReady(channel, buffer->Count(), rate)) {
    channel.StoreBuffer(*buffer, limit);
    return;
  }
  // Waiting for the other channels: the buffer joins the queue behind the
  // ones already waiting, so nothing that arrived is lost or reordered.
  pin.Queue().Add(buffer);
  while (pin.Queue().BufferCount() > 0 &&
         AllChannelsReady(channel, pin.Queue().FirstBufferCount(), rate)) {
    // Each true answer has moved the others on by one buffer, so exactly one is taken from this
    // queue in return.
    const ISLGenericBuffer oldest = pin.Queue().PopFirst();
    if (oldest != nullptr) channel.StoreBuffer(*oldest, limit);
  }
}

// Stores the link state in each channel, so that AllChannelsReady can test it repeatedly without
// asking the pins. Callers refresh it right after taking FScopeSection.
void TSLScope::RefreshLinkFlags() {
  for (int i = 0; i < FChannels.Count(); ++i) {
    TSLScopeChannel* c = FChannels.Items(i);
    c->FInputConnected = c->InputPin() != nullptr && c->InputPin()->IsConnected();
    c->FXInputConnected = c->XInputPin() != nullptr && c->XInputPin()->IsConnected();
  }
}

// Tells whether the other channels have enough data for count samples of this one and, if so,
// moves them on too. The candidates are collected first and advanced only after all have passed,
// so a false answer changes nothing.
bool TSLScope::AllChannelsReady(TSLScopeChannel& channel, std::size_t count, double rate) {
  std::vector<TSLScopeChannel*> toAdvance;
  const double n = static_cast<double>(count);
  for (int i = 0; i < FChannels.Count(); ++i) {
    TSLScopeChannel* d = FChannels.Items(i);
    if (d == &channel) continue;
    auto* pin = d->InputPin();
    // Hidden, unlinked and ignored channels, and those with a different rate, neither hold this
    // channel back nor advance with it.
    if (!d->Visible() || pin == nullptr || !d->FInputConnected || pin->Ignored() ||
        d->SampleRate() != rate) {
      continue;  // not waited for
    }
    const TSLBufferQueue& queue = pin->Queue();
    // The queues advance by whole buffers, so a channel whose oldest one has another size can't
    // move in step: 512 samples queued against a count of 1024 leave it out of both the wait and
    // the advance.
    if (queue.BufferCount() > 0 && queue.FirstBufferCount() != count) continue;
    const double dRate = d->SampleRate();
    // Compares durations by scaling the queued samples to this channel's rate. The rates are equal
    // here, so 1024 samples have to wait while the other channel has collected 512.
    if (dRate <= 0 || n > rate * static_cast<double>(queue.Collected()) / dRate) return false;
    auto* xPin = d->XInputPin();
    if (xPin != nullptr && d->FXInputConnected && !xPin->Ignored()) {
      // An X stream whose rate is not known yet runs with its channel.
      const double xRate = xPin->SampleRateKnown() ? xPin->SampleRate() : dRate;
      // The X stream may have its own rate: with the channel at 2000 and X at 1000, 512 X values
      // cover 1024 samples.
      if (xRate <= 0 || n > rate * static_cast<double>(xPin->Queue().Collected()) / xRate) {
        return false;
      }
    }
    toAdvance.push_back(d);
  }
  // Everybody has data for this stretch: the others advance with us.
  for (TSLScopeChannel* d : toAdvance) {
    auto* pin = d->InputPin();
    if (pin->Queue().BufferCount() == 0) continue;
    // A channel with an X stream has to consume both queues together, or its Y values would drift
    // away from their X values.
    if (d->FXInputInUse) {
      ConsumePair(*d);
    } else {
      const ISLGenericBuffer oldest = pin->Queue().PopFirst();
      if (oldest != nullptr) d->StoreBuffer(*oldest, FSizeLimit.load());
    }
  }
  return true;
}

// Runs when either side of a pair arrives, since Y buffers may be waiting for X values or the
// reverse. It consumes as many whole Y buffers as the queues allow.
void TSLScope::PairedSynchronisation(TSLScopeChannel& channel) {
  std::lock_guard scopeSection(FScopeSection);
  RefreshLinkFlags();
  auto* pin = channel.InputPin();
  // Every Y buffer that has its X values queued is consumed.
  while (pin != nullptr && pin->Queue().BufferCount() > 0 &&
         AllChannelsReady(channel, pin->Queue().FirstBufferCount(), channel.SampleRate())) {
    // A pair refused for lack of X values leaves its Y buffer queued, so carrying on would loop
    // without progress.
    if (!ConsumePair(channel)) break;
  }
}

// Takes the oldest Y buffer and the stretch of X values that covers the same time, and stores them
// as points. The checks come before the Y buffer is popped, so a lack of X values leaves it in
// place for a later try. Callers hold FScopeSection.
bool TSLScope::ConsumePair(TSLScopeChannel& channel) {
  auto* pin = channel.InputPin();
  auto* xPin = channel.XInputPin();
  if (pin == nullptr || xPin == nullptr) return false;
  const std::size_t a = pin->Queue().FirstBufferCount();
  const double rate = channel.SampleRate();
  // An X stream that hasn't told its rate is taken to run at the channel's rate, as in
  // AllChannelsReady.
  const double xRate = xPin->SampleRateKnown() ? xPin->SampleRate() : rate;
  if (a == 0 || xRate <= 0 || rate <= 0) return false;
  const double available = static_cast<double>(xPin->Queue().Collected());
  if (static_cast<double>(a) > available * rate / xRate) return false;
  // 1000 Y samples at 2000 per second need 1000 * 1000 / 2000 = 500 X values from a stream at 1000
  // per second.
  const auto required = static_cast<std::size_t>(std::llround(static_cast<double>(a) * xRate / rate));
  // Rounding can give 0, as for one Y sample at three times the X rate (0.33); the pair then
  // waits.
  if (required == 0 || required > xPin->Queue().Collected()) return false;
  xPin->SetRequiredCount(required);
  const ISLGenericBuffer yBuffer = pin->Queue().PopFirst();
  ISLRealBuffer xs(new TSLRealBuffer());
  if (!xPin->Queue().Read(required, *xs)) return false;
  ISLRealBuffer ys;
  // Both kinds are copied into a new real buffer, so StorePair is given reals for X and Y alike.
  if (auto* real = dynamic_cast<TSLRealBuffer*>(yBuffer.Get())) {
    ys = ISLRealBuffer(new TSLRealBuffer(real->Read(), real->Count()));
  } else if (auto* integer = dynamic_cast<TSLIntegerBuffer*>(yBuffer.Get())) {
    ys = ISLRealBuffer(new TSLRealBuffer(integer->Read(), integer->Count()));
  } else {
    return true;  // a kind the channel cannot show; its X values are spent
  }
  ISLRealBuffer matched = xs;
  // StorePair gets equally long buffers, so X is stretched or thinned to the Y count by picking
  // the nearest value. With 500 X for 1000 Y, k = 1 takes index 0 (0.499), k = 2 index 1 (0.998)
  // and k = 999 index 499 (498.501).
  if (required != a) {
    matched = ISLRealBuffer(new TSLRealBuffer(a));
    double* out = matched->Write();
    for (std::size_t k = 0; k < a; ++k) {
      const auto at = static_cast<std::size_t>(std::llround(
          static_cast<double>(k) * static_cast<double>(required - 1) / static_cast<double>(a)));
      out[k] = xs->Read()[std::min(at, required - 1)];
    }
  }
  channel.StorePair(*matched, *ys, FSizeLimit.load());
  return true;
}

// Handles the X stream's side: its rate and ignore flag steer the pairing, and its buffers are
// queued until a Y buffer needs them. No X values are stored in the channel from here directly.
int TSLScope::XInputOperation(TSLScopeChannel* channel, TSLOWQueuedIntegerRealSinkPin* pin,
                              TOWNotifyOperation& operation) {
  auto section = FCompLock->WriteLock();
  if (!section || FTakingApart) return 0;
  if (auto* start = OWAs<TOWStartSampleRateOperation>(operation)) {
    pin->SetIgnored(false);
    // Makes the rate known to the pairing, which until then assumes the channel's own.
    pin->SetSampleRate(start->SampleRate());
  } else if (OWIs<TOWStopOperation>(operation)) {
    pin->ResetAttachment();
  } else if (OWIs<TOWIgnoreStreamOperation>(operation)) {
    pin->SetIgnored(true);
  } else if (auto* supplied = OWAs<TOWSuppliedBufferOperation>(operation)) {
    // Queued as reals: the queue copies element bytes when it cuts runs.
    const TSLGenericBuffer* buffer = supplied->Buffer().Get();
    if (auto* real = dynamic_cast<const TSLRealBuffer*>(buffer)) {
      pin->Queue().Add(ISLGenericBuffer(new TSLRealBuffer(real->Read(), real->Count())));
    } else if (auto* integer = dynamic_cast<const TSLIntegerBuffer*>(buffer)) {
      pin->Queue().Add(ISLGenericBuffer(new TSLRealBuffer(integer->Read(), integer->Count())));
    } else {
      // Other buffer kinds are dropped, since ConsumePair reads the queue into a real buffer.
      return 0;
    }
    // Y values that were waiting for these X values can go now.
    if (channel->FXInputInUse) PairedSynchronisation(*channel);
  }
  return 0;
}

// --- Commit --------------------------------------------------------------

bool TSLScope::CollectChannelData() {
  // On hold, or while a zoom rectangle is dragged, the picture must not change under the user.
  // Nothing is committed and a tick asks for no repaint; SetHoldState collects what has arrived on
  // release.
  if (FHold || FZoomDragging) return false;
  auto section = FCompLock->WriteLock();
  if (!section || FTakingApart) return false;
  bool committed = false;
  // With the trigger on, CommitTriggeredPicture alone decides whether there is a new picture; the
  // channels aren't committed one by one.
  if (FTriggerOn.load()) {
    committed = CommitTriggeredPicture();
  } else {
    std::lock_guard scopeSection(FScopeSection);
    for (int i = 0; i < FChannels.Count(); ++i) {
      TSLScopeChannel* channel = FChannels.Items(i);
      if (!channel->HasNewData()) continue;
      LayoutChanged();
      if (channel->Commit()) {
        // The axes and the X extents cache values derived from the samples just replaced.
        FXAxis.ForgetCachedValues();
        FYAxis.ForgetCachedValues();
        ForgetXExtents();
        committed = true;
      }
    }
  }
  // The X axis spans the longest visible channel, so hiding that one shortens it at the next
  // collection.
  std::size_t longest = 0;
  for (int i = 0; i < FChannels.Count(); ++i) {
    TSLScopeChannel* channel = FChannels.Items(i);
    if (channel->Visible()) longest = std::max(longest, channel->DisplayData().Count());
  }
  // The axis counts in int, so the length is capped at the largest one before the cast.
  FXAxis.SetSampleCount(static_cast<int>(std::min<std::size_t>(longest, 0x7FFFFFFF)));
  if (committed) {
    ++FPictureSerial;
    // Forgotten again here because a triggered commit bypasses the loop above and the sample count
    // has just been set. The auto-scale history is recorded last, after the old values are gone.
    FXAxis.ForgetCachedValues();
    FYAxis.ForgetCachedValues();
    ForgetXExtents();
    FYAxis.RecordAutoScaleHistory();
  }
  // Reports the dirty flag, not committed: single values set it without a commit of their own. It
  // stays set until a render takes it.
  return FLayoutDirty.load();
}

// Fills a label template in one pass, so a "%" inside an inserted text isn't expanded again. "%X :
// %Y" with "1.5" and "2" gives "1.5 : 2".
std::string TSLScope::FormatTemplate(const std::string& text, const std::string& xText,
                                     const std::string& yText, const std::string& defaultText) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" at the very end has no letter after it and is kept, so "100%" stays as it is.
    if (text[i] != '%' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case '%': out += '%'; break;
      case 'X': case 'x': out += xText; break;
      case 'Y': case 'y': out += yText; break;
      case 'D': case 'd': out += defaultText; break;
      default: out += '%'; out += text[i];  // not a field: kept as written
    }
  }
  return out;
}

// --- Axis host -----------------------------------------------------------

double TSLScope::SampleRate() {
  // The highest rate of the visible channels, cached until ResetScaleCaches.
  if (FSampleRateValid.load()) return FCachedSampleRate.load();
  double best = 0;
  for (int i = 0; i < FChannels.Count(); ++i) {
    TSLScopeChannel* channel = FChannels.Items(i);
    if (channel->Visible()) best = std::max(best, channel->SampleRate());
  }
  // No visible channel, or none with a positive rate: callers still get a positive number.
  if (!(best > 0)) best = 10000;
  FCachedSampleRate = best;
  // The flag is set after the value, so another thread that sees it true finds the rate already
  // there.
  FSampleRateValid = true;
  return best;
}

void TSLScope::ResetScaleCaches() {
  FSampleRateValid = false;
  FXAxis.ResetScaleCaches();
}

void TSLScope::ComputeXExtents() {
  bool found = false;
  double lo = 0, hi = 0;
  for (int i = 0; i < FChannels.Count(); ++i) {
    TSLScopeChannel* channel = FChannels.Items(i);
    // Held while this channel's X buffer is read, so that it isn't exchanged halfway through.
    std::lock_guard view(channel->FViewSection);
    const ISLRealBuffer& x = channel->FDisplayX;
    // Channels without X values of their own don't take part. Visibility isn't checked, so a
    // hidden channel with X values widens the range too.
    if (x == nullptr || x->Count() == 0) continue;
    const double cMin = x->MinValue();
    const double cMax = x->MaxValue();
    if (!found) {
      lo = cMin;
      hi = cMax;
      found = true;
    } else {
      lo = std::min(lo, cMin);
      hi = std::max(hi, cMax);
    }
  }
  if (!found) {
    // Without X values the sample positions serve as X: 1000 samples span 0 to 999.
    lo = 0;
    hi = FXAxis.SampleCount() - 1;
  }
  FXMinimum = lo;
  FXMaximum = hi;
  FXExtentsValid = true;
}

// The extents are computed on first use after a commit and shared with XDataMaximum; the write
// section covers the filling of that cache. A refused section gives 0.
double TSLScope::XDataMinimum() {
  auto section = FCompLock->WriteLock();
  if (!section) return 0;
  if (!FXExtentsValid) ComputeXExtents();
  return FXMinimum;
}

double TSLScope::XDataMaximum() {
  auto section = FCompLock->WriteLock();
  if (!section) return 0;
  if (!FXExtentsValid) ComputeXExtents();
  return FXMaximum;
}

std::vector<TSLValueExtent> TSLScope::YDataExtents(const TSLDisplayAxis& yAxis) {
  std::vector<TSLValueExtent> extents;
  if (&yAxis != &FYAxis) return extents;  // no additional axes yet
  // Only samples within the X axis's current range count, so automatic Y scaling follows what is
  // on view.
  const int first = FXAxis.FirstSample();
  const int last = FXAxis.LastSample();
  for (int i = 0; i < FChannels.Count(); ++i) {
    TSLScopeChannel* channel = FChannels.Items(i);
    if (!channel->Visible() || channel->ResolvedYAxisIndex() != 0) continue;
    const ISLRealBuffer y = channel->DisplayData().y;
    // A single sample gives no range to scale to, so such a channel is left out.
    if (y == nullptr || y->Count() <= 1) continue;
    extents.push_back({y->RangeMin(first, last), y->RangeMax(first, last)});
  }
  return extents;
}

bool TSLScope::HasVisibleSamples() {
  for (int i = 0; i < FChannels.Count(); ++i) {
    TSLScopeChannel* channel = FChannels.Items(i);
    if (channel->Visible() && channel->DisplayData().Count() > 0) return true;
  }
  return false;
}

void TSLScope::LayoutChanged() {
  // A render or a channel's drawing must not mark its own layout as dirty, or each picture would
  // demand the next.
  if (FChannelDrawDepth.load() > 0 || RenderingHere()) return;
  FLayoutDirty = true;
  for (int i = 0; i < FChannels.Count(); ++i) FChannels.Items(i)->FCachedDraw[0] = -1;
  InvalidateImage();
}

void TSLScope::ResetChannelCaches() {
  for (int i = 0; i < FChannels.Count(); ++i) FChannels.Items(i)->FCachedDraw = {-1, -1};
}

void TSLScope::InvalidateImage() {
  // What the render itself settles (an automatic tick step, say) is in the
  // picture it is drawing: asking for another would repaint for ever.
  if (RenderingHere()) return;
  // Set even when no repaint is requested below, so that the next paint renders anew whatever
  // causes it.
  FImageStale = true;
  if (FChannelDrawDepth.load() > 0 || FTakingApart) return;
  RequestRepaint();
}

void TSLScope::RequestRepaint() {
  if (mainthread::IsMainThread()) {
    if (FSurface != nullptr) FSurface->update();
    return;
  }
  // Widgets belong to the main thread: ask it to repaint, once until it has.
  if (FRepaintPosted.exchange(true)) return;
  // The task holds its own share of FAlive, so it can test the flag even if the scope is gone by
  // the time it runs.
  mainthread::Post([this, alive = FAlive] {
    if (!alive->load()) return;
    // Cleared before update, so a change that comes later can post again.
    FRepaintPosted = false;
    if (FSurface != nullptr) FSurface->update();
  });
}

// --- Painting ------------------------------------------------------------

bool TSLScope::CanPaint() const {
  if (IsLoading() || IsDestroying() || FTakingApart) return false;
  if (Parent() != nullptr && Parent()->IsLoading()) return false;
  // A hidden scope is still drawn in the designer, where it has to stay selectable.
  return Widget() != nullptr && (Visible() || vcl::TComponent::IsDesigning());
}

void TSLScope::PaintTo(QPainter& painter) {
  if (!CanPaint()) return;
  const int width = std::max(0, Widget()->width());
  const int height = std::max(0, Widget()->height());
  // A paint caused only by uncovering the window copies the finished bitmap; a new size or a stale
  // image needs a render.
  if (FBitmap.Width() != width || FBitmap.Height() != height || FImageStale.load()) {
    FBitmap.SetSize(width, height);
    // Cleared before rendering: a change from another thread during the render sets it again and
    // isn't lost.
    FImageStale = false;
    ++FRenderCount;
    Render(FBitmap.Canvas(), false, vcl::Rect(0, 0, width, height));
  }
  painter.drawImage(0, 0, FBitmap.Image());
}

// What the renderer sees of the scope: its views, its settings and each
// channel's committed samples. Used on the main thread during a paint or
// an export, with the component lock held.
class TSLScopeRenderAdapter : public TSLScopeRenderSource {
 public:
  explicit TSLScopeRenderAdapter(TSLScope& scope) : FScope(scope) {}

  vcl::TSize ClientSize() override { return {FScope.Width(), FScope.Height()}; }
  vcl::TColor Color() override { return FScope.Color(); }
  std::vector<TSLDisplayView*> Views() override {
    return {&FScope.FTitle, &FScope.FLegend, &FScope.FXAxis, &FScope.FYAxis, &FScope.FDataView};
  }
  TSLDisplayTitle& Title() override { return FScope.FTitle; }
  TSLScopeLegendView& Legend() override { return FScope.FLegend; }
  TSLScopeXAxis& XAxis() override { return FScope.FXAxis; }
  TSLScopeYAxis& YAxis() override { return FScope.FYAxis; }
  TSLScopeDataView& DataView() override { return FScope.FDataView; }
  int ChannelCount() override { return FScope.FChannels.Count(); }
  std::optional<TSLSelection> Selection() override { return FScope.Selection(); }
  bool Mouse(vcl::TPoint& point) override { return FScope.MousePoint(point.x, point.y); }
  TSLDisplayToolBar* DisplayToolBar() override { return &FScope.FToolBar; }
  std::optional<TSLPointHighlight> PointHighlight() override {
    const TSLHoverItem& hover = FScope.FHover;
    TSLChannelMouseHitPoint& hit = *FScope.FHighlighting.MouseHitPoint();
    // The hover keeps a channel index, which may be out of range after channels were deleted.
    if (hover.channel < 0 || hover.channel >= FScope.FChannels.Count() || !hit.Enabled()) {
      return std::nullopt;
    }
    auto& channel = *static_cast<TSLScopeChannel*>(FScope.FChannels.Items(hover.channel));
    if (!channel.Visible()) return std::nullopt;
    TSLPointHighlight out;
    out.pixel = hover.pixel;
    out.pen = hit.UseChannelColor() ? channel.Color() : hit.Color();
    out.labelVisible = hit.PointLabel()->Visible();
    if (out.labelVisible) {
      out.font = hit.PointLabel()->Font();
      out.text = FScope.FHoverLabel;
    }
    return out;
  }
  // The legend row wins when both apply, so at most one trace has a halo; -1 means none.
  int HaloChannel() override {
    const TSLChannelItemHighlighting& h = *FScope.FHighlighting.Channels();
    if (h.HiglightFromLegend() && FScope.FLegendChannel >= 0) return FScope.FLegendChannel;
    if (h.HiglightFromMouse() && FScope.FHover.channel >= 0) return FScope.FHover.channel;
    return -1;
  }
  vcl::TColor HaloColor() override { return FScope.FHighlighting.Channels()->Color(); }
  int LegendLitChannel() override {
    return FScope.FHighlighting.Channels()->HiglightLegendButton() ? FScope.FHover.channel : -1;
  }
  bool Designing() override { return FScope.IsDesigning(); }
  bool MouseDown() override { return FScope.FLeftDown; }
  std::optional<TSLTriggerMarker> TriggerMarker() override {
    if (!FScope.FTriggerOn.load() || FScope.FChannels.Count() == 0) return std::nullopt;
    const int count = FScope.FChannels.Count();
    const int channel = FScope.FTriggerSettings.Channel();
    // A trigger channel beyond the last one falls back to the first; the count was checked above,
    // so there is one.
    auto& source = *FScope.FChannels.Items(channel < count ? channel : 0);
    const std::size_t samples = source.DisplayData().Count();
    TSLTriggerMarker marker;
    marker.level = FScope.FTriggerSettings.Level();
    // Position is a percentage of the way from first to last sample: 50 with 1001 samples gives
    // 500.
    marker.x = FScope.FTriggerSettings.Position() / 100 *
               static_cast<double>(samples > 0 ? samples - 1 : 0);
    return marker;
  }
  std::vector<std::string> ReadoutLines() override { return FScope.ReadoutLines(); }

  TSLRenderChannel Channel(int index) override {
    auto& channel = *static_cast<TSLScopeChannel*>(FScope.FChannels.Items(index));
    TSLRenderChannel out;
    out.name = channel.Name();
    out.color = channel.Color();
    out.width = channel.Width();
    out.visible = channel.Visible();
    out.mode = channel.ChannelMode();
    out.shadeMode = channel.ShadeMode();
    TSLScopePoints& points = *channel.Points();
    out.points.visible = points.Visible();
    out.points.shape = points.Shape();
    out.points.size = points.Size();
    out.points.useChannelColor = points.UseChannelColor();
    out.points.penColor = points.Pen()->Color();
    out.points.brushColor = points.Brush()->Color();
    // The display buffers are replaced only by commits, which run on this
    // thread: the spans stay valid for the whole render.
    const TSLChannelDisplayData data = channel.DisplayData();
    const std::size_t count = data.Count();
    if (count > 0) {
      out.x = {data.x->Read(), count};
      out.y = {data.y->Read(), count};
    }
    out.committed = channel.FreshForRender();
    out.cache = channel.PixelCache();
    return out;
  }
  void ClearCommitted(int index) override {
    static_cast<TSLScopeChannel*>(FScope.FChannels.Items(index))->ClearFreshForRender();
  }
  // Read and cleared in one step, so a change that arrives in between isn't swallowed.
  bool TakeLayoutDirty() override { return FScope.FLayoutDirty.exchange(false); }

 private:
  TSLScope& FScope;
};

// Draws the scope on the given canvas, for the window or for output; nothing is drawn when the
// read lock is refused.
void TSLScope::Render(vcl::TCanvas& canvas, bool forOutput, const vcl::TRect& region) {
  // Pin handlers keep to their side of the lock while the picture is read.
  auto section = FCompLock->ReadLock();
  if (!section) return;
  TSLScopeRenderAdapter source(*this);
  TSLRenderOptions options;
  options.forOutput = forOutput;
  // A printed page is laid out for its own size; the window's layout comes
  // back after it.
  if (forOutput && (region.Width() != Width() || region.Height() != Height())) {
    options.targetSize = vcl::TSize{region.Width(), region.Height()};
  }
  // From here RenderingHere is true on the main thread, so InvalidateImage and LayoutChanged
  // ignore what the renderer settles.
  FRendering = true;
  try {
    FRenderer.Render(source, canvas, options);
  } catch (...) {
    // If the flag stayed set after an exception, later changes on the main thread would no longer
    // cause a repaint.
    FRendering = false;
    throw;
  }
  FRendering = false;
}

bool TSLScope::RenderingHere() const {
  // The flag alone isn't enough: a change made by another thread during the render isn't part of
  // the picture and must still mark it stale.
  return FRendering.load() && mainthread::IsMainThread();
}
