#include "scope/SLScopeChannels.h"

#include <algorithm>
#include <vector>

#include "dataflow/OWPins.h"
#include "scope/SLScope.h"

namespace {

constexpr const char* kShapeNames[] = {"psCircle", "psSquare", "psDiamond",
                                       "psPlus",   "psCross",  "psStar"};
constexpr const char* kModeNames[] = {"cmLine", "cmStep", "cmBar", "cmPoint"};
constexpr const char* kShadeNames[] = {"csmZero", "csmTop", "csmBottom"};

// A new real buffer holding values[from .. from + count).
ISLRealBuffer Slice(const double* values, std::size_t from, std::size_t count) {
  return ISLRealBuffer(new TSLRealBuffer(count > 0 ? values + from : nullptr, count));
}

// Appends n values to target under the rolling limit: with limit 0 (or n
// equal to it) the values replace target, beyond it only the last `limit`
// are kept, below it the newest min(previous + n, limit) of the previous
// values and the new ones remain, oldest first.
void AppendLimited(ISLRealBuffer& target, const double* values, std::size_t n, std::size_t limit) {
  if (limit == 0 || n == limit) {
    target = Slice(values, 0, n);
    return;
  }
  if (n > limit) {
    target = Slice(values, n - limit, limit);
    return;
  }
  const std::size_t previous = target != nullptr ? target->Count() : 0;
  const std::size_t keep = std::min(previous, limit - n);
  ISLRealBuffer result(new TSLRealBuffer(keep + n));
  double* out = result->Write();
  if (keep > 0) std::copy_n(target->Read() + (previous - keep), keep, out);
  if (n > 0) std::copy_n(values, n, out + keep);
  target = std::move(result);
}

// 0, 1, ..., count - 1.
ISLRealBuffer Indexes(std::size_t count) {
  ISLRealBuffer x(new TSLRealBuffer(count));
  double* out = x->Write();
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<double>(i);
  return x;
}

// The palette new channels take their colours from, in order of preference.
constexpr vcl::TColor kPalette[] = {
    vcl::colors::clRed,    vcl::colors::clLime,   vcl::colors::clBlue,    vcl::colors::clYellow,
    vcl::colors::clAqua,   vcl::TColor{0xF0FBFF}, vcl::colors::clOlive,   vcl::colors::clWhite,
    vcl::colors::clSilver, vcl::colors::clPurple, vcl::colors::clFuchsia, vcl::colors::clAqua,
    vcl::colors::clTeal,   vcl::colors::clNavy,
};

}  // namespace

std::span<const char* const> EnumNames(TSLScopePointsShape) { return kShapeNames; }
std::span<const char* const> EnumNames(TSLScopeChannelMode) { return kModeNames; }
std::span<const char* const> EnumNames(TSLChannelShadeMode) { return kShadeNames; }

vcl::TColor SLPickChannelColor(std::span<const vcl::TColor> usedColors) {
  vcl::TColor best = vcl::colors::clRed;
  std::ptrdiff_t bestCount = 22000;
  for (const vcl::TColor entry : kPalette) {
    const auto count = std::count(usedColors.begin(), usedColors.end(), entry);
    if (count < bestCount) {
      bestCount = count;
      best = entry;
    }
  }
  return best;
}

// --- Points --------------------------------------------------------------

TSLScopePoints::TSLScopePoints(TSLScopeChannel* channel) : FChannel(channel) {
  FBrush.SetColor(vcl::colors::clRed);
  FPen.SetColor(vcl::colors::clRed);
  FBrush.OnChange = [this] { Changed(); };
  FPen.OnChange = [this] { Changed(); };
}

const vcl::ClassInfo& TSLScopePoints::StaticClass() {
  using C = TSLScopePoints;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLScopePoints", &vcl::TPersistent::StaticClass())
          .Property("Visible", &C::Visible, &C::SetVisible, false)
          .Property("Shape", &C::Shape, &C::SetShape, TSLScopePointsShape::psCircle)
          .Property("Size", &C::Size, &C::SetSize, 3u)
          .Property("UseChannelColor", &C::UseChannelColor, &C::SetUseChannelColor, true)
          .Object("Brush", &C::Brush)
          .Object("Pen", &C::Pen)
          .Build();
  return info;
}

void TSLScopePoints::SetVisible(bool value) {
  if (FVisible == value) return;
  FVisible = value;
  Changed();
}
void TSLScopePoints::SetShape(TSLScopePointsShape value) {
  if (FShape == value) return;
  FShape = value;
  Changed();
}
void TSLScopePoints::SetSize(unsigned value) {
  value = std::min(value, kMaxSize);
  if (FSize == value) return;
  FSize = value;
  Changed();
}
void TSLScopePoints::SetUseChannelColor(bool value) {
  if (FUseChannelColor == value) return;
  FUseChannelColor = value;
  Changed();
}
void TSLScopePoints::Changed() {
  if (FChannel != nullptr) FChannel->Changed(false);
}

// --- Channel -------------------------------------------------------------

TSLScopeChannel::TSLScopeChannel(TSLScope* scope) : FScope(scope) {
  FInputPin = std::make_unique<TSLOWComboRealIntComplexPairedQueuedSinkPin>(
      scope, scope->Lock(),
      [this](TOWBasicPin* pin, const TGUID&, unsigned flags, TOWNotifyOperation& op) {
        if (flags & OW_FLAG_SYNC) return 0;
        return FScope->InputOperation(
            this, static_cast<TSLOWComboRealIntComplexPairedQueuedSinkPin*>(pin), op);
      });
  FXInputPin = std::make_unique<TSLOWQueuedIntegerRealSinkPin>(
      scope, scope->Lock(),
      [this](TOWBasicPin* pin, const TGUID&, unsigned flags, TOWNotifyOperation& op) {
        if (flags & OW_FLAG_SYNC) return 0;
        return FScope->XInputOperation(this, static_cast<TSLOWQueuedIntegerRealSinkPin*>(pin),
                                       op);
      });
  const int pinCount = scope->InputPins()->Count();
  FName = "Channel" + std::to_string(pinCount);
  // The name must be known before the lists show the pins. The names'
  // mutex is a leaf: nothing else is taken while it is held.
  {
    std::lock_guard guard(scope->FPinNamesMutex);
    scope->FPinNames.resize(static_cast<std::size_t>(pinCount));
    scope->FPinNames.push_back(FName);
  }
  scope->InputPins()->Add(FInputPin.get());
  scope->XInputPins()->Add(FXInputPin.get());
}

// The collection marks the layout dirty once the item is gone: while it is
// destroyed, the item list is in the middle of changing.
TSLScopeChannel::~TSLScopeChannel() { ReleasePins(); }

void TSLScopeChannel::ReleasePins() {
  std::unique_ptr<TSLOWComboRealIntComplexPairedQueuedSinkPin> input;
  std::unique_ptr<TSLOWQueuedIntegerRealSinkPin> xInput;
  {
    // Other channels' handlers look at this channel's pins, and at the pin
    // lists, under these.
    auto section = FScope->Lock()->WriteLock();
    std::lock_guard scopeSection(FScope->FScopeSection);
    input = std::move(FInputPin);
    xInput = std::move(FXInputPin);
    if (input) FScope->InputPins()->Remove(input.get());
    if (xInput) FScope->XInputPins()->Remove(xInput.get());
  }
  // Unlinked and destroyed with no lock held: unlinking calls into the
  // source's component, and a pin being destroyed waits for the handler
  // calls in progress, which take the component lock.
  input.reset();
  xInput.reset();
}

const vcl::ClassInfo& TSLScopeChannel::StaticClass() {
  using C = TSLScopeChannel;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLScopeChannel", &vcl::TCollectionItem::StaticClass())
          .Property("Name", &C::Name, &C::SetName)
          .Property("Visible", &C::Visible, &C::SetVisible, true)
          .Property("Color", &C::Color, &C::SetColor)
          .Property("Width", &C::Width, &C::SetWidth, 1)
          .Object("Points", &C::Points)
          .Property("ChannelMode", &C::ChannelMode, &C::SetChannelMode,
                    TSLScopeChannelMode::cmLine)
          .Property("ShadeMode", &C::ShadeMode, &C::SetShadeMode, TSLChannelShadeMode::csmZero)
          .Object("InputPin", &C::InputPin)
          .Object("XInputPin", &C::XInputPin)
          .Build();
  return info;
}

void TSLScopeChannel::DefineProperties(vcl::TFiler& filer) {
  filer.DefineProperty(
      "AxisIndex_",
      [this](const vcl::dfm::Value& v) {
        if (v.kind != vcl::dfm::Value::Kind::List || v.items.size() != 2) {
          throw vcl::EReadError("expected a list of the Y and the X axis index");
        }
        const auto lo = std::numeric_limits<int>::min();
        const auto hi = std::numeric_limits<int>::max();
        SetYAxisIndex(static_cast<int>(vcl::IntegerFrom(v.items[0], lo, hi)));
        SetXAxisIndex(static_cast<int>(vcl::IntegerFrom(v.items[1], lo, hi)));
      },
      [this]() -> std::optional<vcl::dfm::Value> {
        vcl::dfm::Value v;
        v.kind = vcl::dfm::Value::Kind::List;
        v.items.push_back(vcl::MakeIntegerValue(FYAxisIndex));
        v.items.push_back(vcl::MakeIntegerValue(FXAxisIndex));
        return v;
      });
}

void TSLScopeChannel::SetName(const std::string& name) {
  if (FName == name) return;
  FName = name;
  FScope->RefreshPinNames();
  Changed(false);
}

void TSLScopeChannel::SetVisible(bool value) {
  if (FVisible == value) return;
  FVisible = value;
  Changed(true);
}

void TSLScopeChannel::SetColor(vcl::TColor value) {
  if (FColor == value) return;
  FColor = value;
  Changed(true);
}

void TSLScopeChannel::SetWidth(int value) {
  value = std::clamp(value, 1, 2000);
  if (FWidth == value) return;
  FWidth = value;
  Changed(true);
}

void TSLScopeChannel::SetChannelMode(TSLScopeChannelMode value) {
  if (FChannelMode == value) return;
  FChannelMode = value;
  Changed(false);
}

void TSLScopeChannel::SetShadeMode(TSLChannelShadeMode value) {
  if (FShadeMode == value) return;
  FShadeMode = value;
  Changed(false);
}

void TSLScopeChannel::SetXAxisIndex(int value) {
  FXAxisIndex = value;
  FResolvedX = 0;  // only the main axis counts until resolved against the axes
  Changed(true);
}

void TSLScopeChannel::SetYAxisIndex(int value) {
  FYAxisIndex = value;
  FResolvedY = 0;
  Changed(true);
}

void TSLScopeChannel::ResolveAxisIndexes(int additionalXAxes, int additionalYAxes) {
  FResolvedX = FXAxisIndex >= 0 && FXAxisIndex <= additionalXAxes ? FXAxisIndex : 0;
  FResolvedY = FYAxisIndex >= 0 && FYAxisIndex <= additionalYAxes ? FYAxisIndex : 0;
}

void TSLScopeChannel::Changed(bool layout) {
  if (FScope->IsLoading() || FScope->FTakingApart) return;
  if (layout) {
    FScope->LayoutChanged();
  } else {
    FScope->InvalidateImage();
  }
}

TSLChannelDisplayData TSLScopeChannel::DisplayData() const {
  std::lock_guard view(FViewSection);
  return {FDisplayX, FDisplayY};
}

TSLChannelDisplayData TSLScopeChannel::IncomingData() const {
  std::lock_guard intake(FIntakeSection);
  return {FIncomingX, FIncomingY};
}

void TSLScopeChannel::StoreBuffer(const TSLGenericBuffer& buffer, std::size_t sizeLimit) {
  // Reals are appended straight from the sender's samples (the append
  // copies them); integers are converted first.
  ISLRealBuffer converted;
  const TSLRealBuffer* values = dynamic_cast<const TSLRealBuffer*>(&buffer);
  if (values == nullptr) {
    if (auto* integer = dynamic_cast<const TSLIntegerBuffer*>(&buffer)) {
      converted = ISLRealBuffer(new TSLRealBuffer(integer->Read(), integer->Count()));
      values = converted.Get();
    } else {
      return;  // a kind the channel cannot show
    }
  }
  std::lock_guard intake(FIntakeSection);
  AppendLimited(FIncomingY, values->Read(), values->Count(), sizeLimit);
  FIncomingX = Indexes(FIncomingY->Count());
  FScope->TriggerIntake(*this, {values->Read(), values->Count()}, FIncomingY->Count());
  FNewData = true;
}

void TSLScopeChannel::StorePair(const TSLRealBuffer& x, const TSLRealBuffer& y,
                                std::size_t sizeLimit) {
  // Points are pairs: an X without its Y (or the other way round) means
  // nothing, so only the common length is kept.
  const std::size_t n = std::min(x.Count(), y.Count());
  std::lock_guard intake(FIntakeSection);
  if (sizeLimit == 0) {
    FIncomingX = Slice(x.Read(), 0, n);
    FIncomingY = Slice(y.Read(), 0, n);
  } else {
    // Keep both the same length even if they drifted apart before.
    const std::size_t common = std::min(FIncomingX != nullptr ? FIncomingX->Count() : 0,
                                        FIncomingY != nullptr ? FIncomingY->Count() : 0);
    if (FIncomingX != nullptr) FIncomingX->Resize(common);
    if (FIncomingY != nullptr) FIncomingY->Resize(common);
    AppendLimited(FIncomingX, x.Read(), n, sizeLimit);
    AppendLimited(FIncomingY, y.Read(), n, sizeLimit);
  }
  FScope->TriggerIntake(*this, {y.Read(), n}, FIncomingY->Count());
  FNewData = true;
}

void TSLScopeChannel::AppendValue(double value, std::size_t sizeLimit) {
  std::lock_guard intake(FIntakeSection);
  if (FIncomingY == nullptr) FIncomingY = ISLRealBuffer(new TSLRealBuffer());
  std::size_t count = FIncomingY->Count();
  // X and Y go together; should they ever differ, the X values restart as
  // indexes rather than pair values with the wrong samples.
  if (FIncomingX == nullptr || FIncomingX->Count() != count) FIncomingX = Indexes(count);
  if (sizeLimit == 0 || count < sizeLimit) {
    // Grows in place while the block is ours alone; after a commit shared
    // it with the display, the first append moves to a new block.
    ++count;
    FIncomingY->Resize(count, true);
    FIncomingX->Resize(count, true);
  } else {
    // Full: the oldest samples make room (more than one when the limit was
    // lowered since).
    const std::size_t drop = count - sizeLimit + 1;
    double* y = FIncomingY->Modify();
    double* x = FIncomingX->Modify();
    std::copy(y + drop, y + count, y);
    std::copy(x + drop, x + count, x);
    count = sizeLimit;
    FIncomingY->Resize(count, true);
    FIncomingX->Resize(count, true);
  }
  double* y = FIncomingY->Modify();
  double* x = FIncomingX->Modify();
  y[count - 1] = value;
  x[count - 1] = count < 2 ? 0 : x[count - 2] + 1;
  FScope->TriggerIntake(*this, {&value, 1}, count);
  FNewData = true;
}

void TSLScopeChannel::ClearIncoming() {
  std::lock_guard intake(FIntakeSection);
  FIncomingX = ISLRealBuffer(new TSLRealBuffer());
  FIncomingY = ISLRealBuffer(new TSLRealBuffer());
  FScope->TriggerRestart(*this);
}

void TSLScopeChannel::TruncateIncoming(std::size_t limit) {
  std::lock_guard intake(FIntakeSection);
  if (FIncomingY == nullptr || FIncomingY->Count() <= limit) return;
  // The display buffers may share these blocks: Resize on a shared block
  // only shortens this buffer object.
  FIncomingY->Resize(limit, false);
  if (FIncomingX != nullptr && FIncomingX->Count() > limit) FIncomingX->Resize(limit, false);
}

bool TSLScopeChannel::Commit() {
  auto section = FScope->Lock()->WriteLock();
  if (!section) return false;
  std::lock_guard intake(FIntakeSection);
  std::lock_guard view(FViewSection);
  // New buffer objects on the same blocks: the intake may resize its own
  // objects later without touching what is shown.
  FDisplayX = ISLRealBuffer(new TSLRealBuffer(FIncomingX));
  FDisplayY = ISLRealBuffer(new TSLRealBuffer(FIncomingY));
  FCommitted = true;
  FFreshForRender = true;
  FNewData = false;
  return true;
}

void TSLScopeChannel::CommitPicture(ISLRealBuffer x, ISLRealBuffer y) {
  std::lock_guard view(FViewSection);
  FDisplayX = std::move(x);
  FDisplayY = std::move(y);
  FCommitted = true;
  FFreshForRender = true;
  FNewData = false;
}

// --- Collection ----------------------------------------------------------

TSLScopeChannels::TSLScopeChannels(TSLScope* scope)
    : vcl::TCollection([scope] { return std::make_unique<TSLScopeChannel>(scope); }),
      FScope(scope) {}

TSLScopeChannels::~TSLScopeChannels() = default;

const vcl::ClassInfo& TSLScopeChannels::StaticClass() {
  using C = TSLScopeChannels;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLScopeChannels", &vcl::TCollection::StaticClass())
          .Event("OnClick", &C::OnClick)
          .Build();
  return info;
}

TSLScopeChannel* TSLScopeChannels::Add() {
  vcl::TCollectionItem* item = nullptr;
  {
    // Handlers walk the channel list under these.
    auto section = FScope->Lock()->WriteLock();
    std::lock_guard scopeSection(FScope->FScopeSection);
    item = vcl::TCollection::Add();
  }
  auto* channel = static_cast<TSLScopeChannel*>(item);
  std::vector<vcl::TColor> used;
  for (int i = 0; i < Count(); ++i) {
    if (Items(i) != channel) used.push_back(Items(i)->Color());
  }
  channel->FColor = SLPickChannelColor(used);
  FScope->RefreshPinNames();
  FScope->LayoutChanged();
  return channel;
}

void TSLScopeChannels::Clear() {
  for (int i = 0; i < Count(); ++i) Items(i)->ReleasePins();
  {
    auto section = FScope->Lock()->WriteLock();
    std::lock_guard scopeSection(FScope->FScopeSection);
    vcl::TCollection::Clear();
  }
  FScope->RefreshPinNames();
  if (!FScope->FTakingApart) FScope->LayoutChanged();
}

void TSLScopeChannels::DeleteChannel(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("channel index out of range");
  Items(index)->ReleasePins();
  {
    auto section = FScope->Lock()->WriteLock();
    std::lock_guard scopeSection(FScope->FScopeSection);
    vcl::TCollection::Delete(index);
  }
  FScope->RefreshPinNames();
  if (!FScope->FTakingApart) FScope->LayoutChanged();
}

void TSLScopeChannels::Changed() {
  if (!FScope->FTakingApart) FScope->InvalidateImage();
}
