/*
 * Keeps an axis's end values, their limits and its zoom span as nested setting objects, and
 * describes their properties for streaming. A holder shares its write lock with the parts inside
 * it and hooks their OnChange in its constructor, so a change climbs one holder at a time until it
 * reaches the owner. A limit never stores a new value itself: it hands it to the range that holds
 * it, which keeps the pair in order.
 */
#include "scope/SLAxisValues.h"

#include <array>
#include <cmath>

namespace {

// Chains a part's changes to the object that holds it.
void Forward(TLPLockedPersistentNotify& part, TLPLockedPersistentNotify& holder) {
  // The holder's OnChange is looked up when the part changes, so the owner may attach it after
  // construction. The reference ties the part to this holder's address.
  part.OnChange = [&holder](vcl::TPersistent*) {
    if (holder.OnChange) holder.OnChange(&holder);
  };
}

}  // namespace

TSLDisplayOptionalValue::TSLDisplayOptionalValue(TSLDisplayValueRange* range,
                                                 std::shared_ptr<TOWLock> lock, double value,
                                                 bool enabled)
    : TSLViewSettings(range, std::move(lock)),
      FRange(range),
      FValue(value),
      FEnabled(enabled),
      FDefaultEnabled(enabled) {}

const vcl::ClassInfo& TSLDisplayOptionalValue::StaticClass() {
  using C = TSLDisplayOptionalValue;
  // Enabled is written only when it differs from the state given at construction, which need not
  // be false.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLDisplayOptionalValue", &TSLViewSettings::StaticClass())
          .Property("Value", &C::Value, &C::SetValue)
          .StoredWhen([](const C&) { return false; })
          .Property("Enabled", &C::Enabled, &C::SetEnabled)
          .StoredWhen([](const C& c) { return c.Enabled() != c.DefaultEnabled(); })
          .Build();
  return info;
}

void TSLDisplayOptionalValue::SetValue(double value) {
  // Lives until the function returns, so the section also covers ValueSet, which may change both
  // limits.
  TOWSimpleWriteLockSection section;
  // A NaN would fail both comparisons in ValueSet, and the limits would no longer be ordered.
  if (!WriteAllowed(section) || !std::isfinite(value)) return;
  FRange->ValueSet(*this, value);
}

// The starting limits bypass ValueSet, so the caller must pass them in order and, with
// nonNegative, not below 0.
TSLDisplayValueRange::TSLDisplayValueRange(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock,
                                           Limits limits)
    : TSLViewSettings(owner, lock),
      FLow(this, lock, limits.low, limits.lowEnabled),
      FHigh(this, lock, limits.high, limits.highEnabled),
      FNonNegative(limits.nonNegative) {
  Forward(FLow, *this);
  Forward(FHigh, *this);
}

const vcl::ClassInfo& TSLDisplayValueRange::StaticClass() {
  using C = TSLDisplayValueRange;
  // Low and High are overloaded on const; the casts pick the versions that return a mutable
  // pointer.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLDisplayValueRange", &TSLViewSettings::StaticClass())
          .Object("Low", static_cast<TSLDisplayOptionalValue* (C::*)()>(&C::Low))
          .Object("High", static_cast<TSLDisplayOptionalValue* (C::*)()>(&C::High))
          .Build();
  return info;
}

void TSLDisplayValueRange::ValueSet(TSLDisplayOptionalValue& which, double value) {
  // Comes before the ordering step, so the other limit follows the corrected value: with
  // nonNegative, setting High to -5 stores 0 and pulls a Low of 1e-07 down to 0.
  if (FNonNegative && value < 0) value = 0;
  const double oldLow = FLow.FValue;
  const double oldHigh = FHigh.FValue;
  which.FValue = value;
  // The limit just set wins, whether or not either is enabled. From -1000..1000, Low = 1500 gives
  // 1500..1500; High = 200 then gives 200..200.
  if (&which == &FLow && FLow.FValue > FHigh.FValue) FHigh.FValue = FLow.FValue;
  if (&which == &FHigh && FHigh.FValue < FLow.FValue) FLow.FValue = FHigh.FValue;
  // Reports once from the range, even when both limits moved, and not at all when neither did.
  if (FLow.FValue != oldLow || FHigh.FValue != oldHigh) Changed();
}

TSLBasicAxisValue::TSLBasicAxisValue(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock,
                                     double value)
    : TSLViewSettings(owner, std::move(lock)), FValue(value) {}

const vcl::ClassInfo& TSLBasicAxisValue::StaticClass() {
  using C = TSLBasicAxisValue;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLBasicAxisValue", &TSLViewSettings::StaticClass())
          .Property("AutoScale", &C::AutoScale, &C::SetAutoScale, true)
          // Written through DefineProperties, so that 0 is kept too.
          .Property("Value", &C::Value, &C::SetValue)
          .StoredWhen([](const C&) { return false; })
          .Build();
  return info;
}

void TSLBasicAxisValue::SetValue(double value) {
  if (!std::isfinite(value)) return;
  Assign(FValue, value);
}

void TSLBasicAxisValue::DefineProperties(vcl::TFiler& filer) {
  // Reading goes through SetValue, so a non-finite value in a stream is ignored as well; the
  // writer always supplies a value.
  filer.DefineProperty(
      "Value", [this](const vcl::dfm::Value& v) { SetValue(vcl::FloatFrom(v)); },
      [this]() -> std::optional<vcl::dfm::Value> { return vcl::MakeFloatValue(FValue); });
}

TSLBasicScopeAxisValue::TSLBasicScopeAxisValue(vcl::TPersistent* owner,
                                               std::shared_ptr<TOWLock> lock, double value)
    : TSLBasicAxisValue(owner, lock, value), FRange(this, lock, TSLDisplayValueRange::Limits{}) {
  // A new limit thus travels from FRange to this value and on to its owner.
  Forward(FRange, *this);
}

const vcl::ClassInfo& TSLBasicScopeAxisValue::StaticClass() {
  using C = TSLBasicScopeAxisValue;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLBasicScopeAxisValue", &TSLBasicAxisValue::StaticClass())
          .Object("Range", static_cast<TSLDisplayValueRange* (C::*)()>(&C::Range))
          .Build();
  return info;
}

// The tick is a full axis value with its own AutoScale, which starts on, independent of this
// end's.
TSLScopeAxisValue::TSLScopeAxisValue(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock,
                                     double value, double tickValue)
    : TSLBasicScopeAxisValue(owner, lock, value), FTick(this, lock, tickValue) {
  Forward(FTick, *this);
}

const vcl::ClassInfo& TSLScopeAxisValue::StaticClass() {
  using C = TSLScopeAxisValue;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLScopeAxisValue", &TSLBasicScopeAxisValue::StaticClass())
          .Object("Tick", static_cast<TSLBasicAxisValue* (C::*)()>(&C::Tick))
          .Build();
  return info;
}

std::span<const char* const> EnumNames(TSLMaxAxisMode) {
  // The order must match the enumerators, and static storage keeps the returned span valid.
  static constexpr std::array<const char*, 2> names{"mamValue", "mamOffset"};
  return names;
}

const vcl::ClassInfo& TSLMaxScopeAxisValue::StaticClass() {
  using C = TSLMaxScopeAxisValue;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLMaxScopeAxisValue", &TSLScopeAxisValue::StaticClass())
          .Property("Mode", &C::Mode, &C::SetMode, TSLMaxAxisMode::mamValue)
          .Build();
  return info;
}

// These enabled flags also become the stored defaults: Low's Enabled is written only once switched
// off, High's only once switched on.
TSLDisplayAxisZoom::TSLDisplayAxisZoom(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock)
    : TSLViewSettings(owner, lock),
      FRange(this, lock,
             TSLDisplayValueRange::Limits{.low = 1e-07,
                                          .lowEnabled = true,
                                          .high = 1e8,
                                          .highEnabled = false,
                                          .nonNegative = true}) {
  Forward(FRange, *this);
}

const vcl::ClassInfo& TSLDisplayAxisZoom::StaticClass() {
  using C = TSLDisplayAxisZoom;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLDisplayAxisZoom", &TSLViewSettings::StaticClass())
          .Object("Range", static_cast<TSLDisplayValueRange* (C::*)()>(&C::Range))
          .Build();
  return info;
}
