/*
 * Checks and stores what is assigned to the trigger settings, and describes both settings classes
 * as named properties. Each property pairs a getter with its setter, so a value set through the
 * description meets the same checks as one set in code. Numbers that are not finite are dropped
 * and the old value stays.
 */
#include "scope/SLScopeTrigger.h"

#include <array>
#include <cmath>

namespace {
constexpr std::array<const char*, 4> kModeNames = {"tmOff", "tmAuto", "tmNormal", "tmSingle"};
constexpr std::array<const char*, 2> kSlopeNames = {"tsRising", "tsFalling"};
}  // namespace

std::span<const char* const> EnumNames(TSLTriggerMode) { return kModeNames; }
std::span<const char* const> EnumNames(TSLTriggerSlope) { return kSlopeNames; }

// The test reads FMode before Assign changes it, so switching to tmSingle from another mode
// doesn't raise OnRearm.
void TSLScopeTrigger::SetMode(TSLTriggerMode value) {
  // Choosing single again takes another picture.
  if (value == FMode && value == TSLTriggerMode::tmSingle && OnRearm) OnRearm();
  Assign(FMode, value);
}

void TSLScopeTrigger::SetLevel(double value) {
  if (std::isfinite(value)) Assign(FLevel, value);
}

void TSLScopeTrigger::SetHysteresis(double value) {
  // NaN would pass through std::clamp unchanged, hence the test first; 80 becomes 50, while
  // infinity is ignored.
  if (std::isfinite(value)) Assign(FHysteresis, std::clamp(value, 0.0, 50.0));
}

void TSLScopeTrigger::SetPosition(double value) {
  if (std::isfinite(value)) Assign(FPosition, std::clamp(value, 0.0, 100.0));
}

const vcl::ClassInfo& TSLScopeTrigger::StaticClass() {
  using C = TSLScopeTrigger;
  // Built once, on the first call; the last arguments match the fields' initial values, such as 10
  // for FPosition.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLScopeTrigger", &TSLViewSettings::StaticClass())
          .Property("Mode", &C::Mode, &C::SetMode, TSLTriggerMode::tmOff)
          .Property("Channel", &C::Channel, &C::SetChannel, 0)
          .Property("Slope", &C::Slope, &C::SetSlope, TSLTriggerSlope::tsRising)
          .Property("Level", &C::Level, &C::SetLevel, 0.0)
          .Property("Hysteresis", &C::Hysteresis, &C::SetHysteresis, 1.0)
          .Property("Position", &C::Position, &C::SetPosition, 10.0)
          .Build();
  return info;
}

const vcl::ClassInfo& TSLScopeReadout::StaticClass() {
  using C = TSLScopeReadout;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLScopeReadout", &TSLViewSettings::StaticClass())
          .Property("Visible", &C::Visible, &C::SetVisible, false)
          .Property("Channel", &C::Channel, &C::SetChannel, 0)
          .Build();
  return info;
}
