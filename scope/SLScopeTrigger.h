#pragma once

// The published settings of a display's trigger and of its measurement
// readout. The scope turns them into a TSLTrigger and the readout's text;
// every change repaints.

#include <span>

#include "scope/SLDisplayView.h"
#include "scope/SLTrigger.h"

std::span<const char* const> EnumNames(TSLTriggerMode);
std::span<const char* const> EnumNames(TSLTriggerSlope);

class TSLScopeTrigger : public TSLViewSettings {
 public:
  using TSLViewSettings::TSLViewSettings;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // tmOff shows every commit as it comes, as without a trigger.
  TSLTriggerMode Mode() const { return FMode; }
  void SetMode(TSLTriggerMode value);
  // The channel whose crossings trigger; one that does not exist means the
  // first.
  int Channel() const { return FChannel; }
  void SetChannel(int value) { Assign(FChannel, std::max(value, 0)); }
  TSLTriggerSlope Slope() const { return FSlope; }
  void SetSlope(TSLTriggerSlope value) { Assign(FSlope, value); }
  // In the channel's units.
  double Level() const { return FLevel; }
  void SetLevel(double value);
  // Percent of the Y axis's visible span, 0 ... 50: how far the signal
  // must go back past the level before the next crossing counts.
  double Hysteresis() const { return FHysteresis; }
  void SetHysteresis(double value);
  // Where the trigger point lies, in percent of the picture from its left
  // (0 ... 100); the samples before it show what led up to the crossing.
  double Position() const { return FPosition; }
  void SetPosition(double value);
  // Raised (besides OnChange) when a single picture is to be taken again.
  std::function<void()> OnRearm;

 private:
  TSLTriggerMode FMode = TSLTriggerMode::tmOff;
  int FChannel = 0;
  TSLTriggerSlope FSlope = TSLTriggerSlope::tsRising;
  double FLevel = 0;
  double FHysteresis = 1;
  double FPosition = 10;
};

// The measurement readout in the data view's upper left corner.
class TSLScopeReadout : public TSLViewSettings {
 public:
  using TSLViewSettings::TSLViewSettings;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { Assign(FVisible, value); }
  // The channel measured; one that does not exist means the first.
  int Channel() const { return FChannel; }
  void SetChannel(int value) { Assign(FChannel, std::max(value, 0)); }

 private:
  bool FVisible = false;
  int FChannel = 0;
};
