/*
 * Describes the axis settings classes to the property system and holds those setters and
 * constructors that do more than store a value. Each description lists names, accessors and
 * defaults and links to the one of the base class. Settings nested in others pass their changes to
 * the holder, so a listener on the outer object hears of both. Automatic scaling also keeps a ring
 * of recent data ranges, which is filled and read separately from the published properties.
 */
#include "scope/SLAxisSettings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// Makes a change of part look like a change of holder, which is passed on as the sender. The
// holder's OnChange is looked up at the time of the call, so it may be set after this runs. The
// handler keeps a reference to holder, so part must not outlive it; the callers here pass their
// own members. Any handler that part had before is replaced.
void Forward(TLPLockedPersistentNotify& part, TLPLockedPersistentNotify& holder) {
  part.OnChange = [&holder](vcl::TPersistent*) {
    if (holder.OnChange) holder.OnChange(&holder);
  };
}

}  // namespace

// The names stand in the order of the enumerators, so a new mode needs its name at the same
// position. The array is static, which keeps the returned span valid after the call.
std::span<const char* const> EnumNames(TSLMajorTicksMode) {
  static constexpr std::array<const char*, 3> names{"mtmAuto", "mtmCustom", "mtmOverride"};
  return names;
}

std::span<const char* const> EnumNames(TSLPrecisionMode) {
  static constexpr std::array<const char*, 2> names{"dpmGeneral", "dpmScientific"};
  return names;
}

// Built on the first call and kept for the life of the program, since derived descriptions and
// callers hold on to its address. The defaults given here and in the other descriptions repeat the
// initial values of the fields in the header; change both together.
const vcl::ClassInfo& TSLTicksStart::StaticClass() {
  using C = TSLTicksStart;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLTicksStart", &TSLViewSettings::StaticClass())
          .Property("Mode", &C::Mode, &C::SetMode, TSLMajorTicksMode::mtmAuto)
          .Property("StartFrom", &C::StartFrom, &C::SetStartFrom)
          .Build();
  return info;
}

void TSLTicksStart::SetStartFrom(double value) {
  // NaN and infinities are dropped and the old start stays.
  if (std::isfinite(value)) Assign(FStartFrom, value);
}

// The nested start settings get the same lock as this object, so both are guarded together.
TSLMajorTicks::TSLMajorTicks(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock)
    : TSLViewSettings(owner, lock), FStartFrom(this, lock) {
  Forward(FStartFrom, *this);
}

const vcl::ClassInfo& TSLMajorTicks::StaticClass() {
  using C = TSLMajorTicks;
  // StartFrom has a const and a non-const overload, and the cast picks the one that returns a
  // pointer to the nested object.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLMajorTicks", &TSLViewSettings::StaticClass())
          .Property("Mode", &C::Mode, &C::SetMode, TSLMajorTicksMode::mtmAuto)
          .Property("Step", &C::Step, &C::SetStep, 10.0)
          .Object("StartFrom", static_cast<TSLTicksStart* (C::*)()>(&C::StartFrom))
          .Build();
  return info;
}

void TSLMajorTicks::SetStep(double value) {
  // This test comes first, so -5, NaN and negative infinity all become 1, while positive infinity
  // falls to the next line and leaves the step as it was.
  if (std::isnan(value) || value <= 0) value = 1;
  if (std::isinf(value)) return;
  Assign(FStep, value);
}

const vcl::ClassInfo& TSLMinorTicks::StaticClass() {
  using C = TSLMinorTicks;
  // The setter is published rather than the field, so a count that arrives through the property is
  // also cut to kMaxCount.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLMinorTicks", &TSLViewSettings::StaticClass())
          .Property("Count", &C::Count, &C::SetCount, 0u)
          .Build();
  return info;
}

const vcl::ClassInfo& TSLAxisFormat::StaticClass() {
  using C = TSLAxisFormat;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLAxisFormat", &TSLViewSettings::StaticClass())
          .Property("PrecisionMode", &C::PrecisionMode, &C::SetPrecisionMode,
                    TSLPrecisionMode::dpmGeneral)
          .Property("Precision", &C::Precision, &C::SetPrecision, 3)
          .Property("FixedPrecision", &C::FixedPrecision, &C::SetFixedPrecision, false)
          .Build();
  return info;
}

// Out of range values are moved to the nearest limit, not refused: -1 becomes 0 and 25 becomes 18.
void TSLAxisFormat::SetPrecision(int value) { Assign(FPrecision, std::clamp(value, 0, 18)); }

const vcl::ClassInfo& TSLScopeAutoScalingSpace::StaticClass() {
  using C = TSLScopeAutoScalingSpace;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLScopeAutoScalingSpace", &TSLViewSettings::StaticClass())
          .Property("Space", &C::Space, &C::SetSpace, 20.0)
          .Property("Threshold", &C::Threshold, &C::SetThreshold, 10.0)
          .Build();
  return info;
}

// Only finiteness is checked, here and for the threshold; sign and size are taken as given.
void TSLScopeAutoScalingSpace::SetSpace(double value) {
  if (std::isfinite(value)) Assign(FSpace, value);
}

void TSLScopeAutoScalingSpace::SetThreshold(double value) {
  if (std::isfinite(value)) Assign(FThreshold, value);
}

TSLScopeAutoScaling::TSLScopeAutoScaling(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock)
    : TSLViewSettings(owner, lock), FSpaceAbove(this, lock), FSpaceBelow(this, lock) {
  // Both spaces report through this object, so a listener does not learn from the sender which of
  // them changed.
  Forward(FSpaceAbove, *this);
  Forward(FSpaceBelow, *this);
}

const vcl::ClassInfo& TSLScopeAutoScaling::StaticClass() {
  using C = TSLScopeAutoScaling;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLScopeAutoScaling", &TSLViewSettings::StaticClass())
          .Property("Enabled", &C::Enabled, &C::SetEnabled, true)
          .Object("SpaceAbove", static_cast<TSLScopeAutoScalingSpace* (C::*)()>(&C::SpaceAbove))
          .Object("SpaceBelow", static_cast<TSLScopeAutoScalingSpace* (C::*)()>(&C::SpaceBelow))
          .Property("MaxHistory", &C::MaxHistory, &C::SetMaxHistory, 20u)
          .Build();
  return info;
}

// Does not use Assign, because the limit and the history have to change within one write section.
// The value is capped before the comparison, so asking for 20000 while 10000 is set counts as no
// change and keeps the history.
void TSLScopeAutoScaling::SetMaxHistory(unsigned value) {
  value = std::min(value, kMaxMaxHistory);
  TOWSimpleWriteLockSection section;
  if (!WriteAllowed(section) || FMaxHistory == value) return;
  FMaxHistory = value;
  // Entries laid out for the old limit would no longer be overwritten oldest first, so the ring
  // starts again from empty. The vectors give back their memory too, as clear alone keeps the
  // capacity.
  FHistoryMin.clear();
  FHistoryMax.clear();
  FHistoryMin.shrink_to_fit();
  FHistoryMax.shrink_to_fit();
  FWriteIndex = 0;
  FFilled = 0;
  Changed();
}

// A ring over two vectors of equal length. With a limit of 3 the first three ranges are appended
// at 0, 1 and 2; the fourth finds the index at 3, wraps to 0 and replaces the oldest.
void TSLScopeAutoScaling::RecordHistory(double minimum, double maximum) {
  if (FMaxHistory == 0) return;
  if (FWriteIndex >= FMaxHistory) FWriteIndex = 0;
  if (FWriteIndex < FHistoryMin.size()) {
    FHistoryMin[FWriteIndex] = minimum;
    FHistoryMax[FWriteIndex] = maximum;
  } else {
    FHistoryMin.push_back(minimum);
    FHistoryMax.push_back(maximum);
  }
  ++FWriteIndex;
  // Stops counting at the limit, so FFilled never exceeds the length of the vectors, which the
  // search in HistoryExtremes relies on.
  FFilled = std::min<std::size_t>(FFilled + 1, FMaxHistory);
}

// The two results may come from different entries: the ranges 1 to 5 and -2 to 3 give -2 and 5.
// The order of the ring does not matter here. On false the arguments are left untouched.
bool TSLScopeAutoScaling::HistoryExtremes(double& minimum, double& maximum) const {
  if (FMaxHistory == 0 || FFilled == 0) return false;
  minimum = *std::min_element(FHistoryMin.begin(), FHistoryMin.begin() + FFilled);
  maximum = *std::max_element(FHistoryMax.begin(), FHistoryMax.begin() + FFilled);
  return true;
}

TSLDisplayTitleLabel::TSLDisplayTitleLabel(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock,
                                           std::string defaultText)
    : TSLViewSettings(owner, std::move(lock)), FText(defaultText), FDefaultText(defaultText) {
  FFont.SetName("Arial");
  FFont.SetHeight(-13);
  FFont.SetStyle({vcl::TFontStyle::fsBold});
  FFont.SetColor(vcl::colors::clWhite);
  // Connected last, so that setting up the font above raises no change.
  FFont.OnChange = [this] { Changed(); };
}

const vcl::ClassInfo& TSLDisplayTitleLabel::StaticClass() {
  using C = TSLDisplayTitleLabel;
  // The default text differs from object to object, so no fixed default can be given; StoredWhen
  // compares with the object's own default instead.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLDisplayTitleLabel", &TSLViewSettings::StaticClass())
          .Property("Text", &C::Text, &C::SetText)
          .StoredWhen([](const C& c) { return c.Text() != c.DefaultText(); })
          .Object("Font", static_cast<vcl::TFont* (C::*)()>(&C::Font))
          .Property("Visible", &C::Visible, &C::SetVisible, true)
          .Build();
  return info;
}

const vcl::ClassInfo& TSLCursorSettings::StaticClass() {
  using C = TSLCursorSettings;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLCursorSettings", &TSLViewSettings::StaticClass())
          .Property("SnapToSample", &C::SnapToSample, &C::SetSnapToSample, false)
          .Build();
  return info;
}

const vcl::ClassInfo& TSLViewButtonSettings::StaticClass() {
  using C = TSLViewButtonSettings;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLViewButtonSettings", &TSLViewSettings::StaticClass())
          .Property("MouseOverBorderColor", &C::MouseOverBorderColor, &C::SetMouseOverBorderColor,
                    vcl::TColor{0x00FF00})
          .Property("MouseOverColor", &C::MouseOverColor, &C::SetMouseOverColor,
                    vcl::TColor{0x008000})
          .Property("MouseDownBorderColor", &C::MouseDownBorderColor, &C::SetMouseDownBorderColor,
                    vcl::TColor{0x00FFFF})
          .Property("MouseDownColor", &C::MouseDownColor, &C::SetMouseDownColor,
                    vcl::TColor{0x008080})
          .Property("Cursor", &C::Cursor, &C::SetCursor, vcl::TCursor{-21})
          .Property("Enabled", &C::Enabled, &C::SetEnabled, true)
          .Build();
  return info;
}

const vcl::ClassInfo& TSLScopeXAxisUnitScale::StaticClass() {
  using C = TSLScopeXAxisUnitScale;
  // The two properties are independent: setting Exponent does not switch AutoScale off, and
  // switching it on keeps the exponent.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLScopeXAxisUnitScale", &TSLViewSettings::StaticClass())
          .Property("AutoScale", &C::AutoScale, &C::SetAutoScale, true)
          .Property("Exponent", &C::Exponent, &C::SetExponent, 0)
          .Build();
  return info;
}

const vcl::ClassInfo& TSLScopeMaxSample::StaticClass() {
  using C = TSLScopeMaxSample;
  // Value goes through its setter, which turns negative counts into 0, and setting it leaves
  // Autosize alone.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLScopeMaxSample", &TSLViewSettings::StaticClass())
          .Property("Autosize", &C::Autosize, &C::SetAutosize, true)
          .Property("Value", &C::Value, &C::SetValue, 1024)
          .Build();
  return info;
}
