#pragma once

// The value objects of an axis: the ends of its range (with the limits a
// zoom may not cross) and the limits of the zoom span. Every change reaches
// the owning axis through OnChange, which forgets its cached values and
// marks the layout dirty.
//
// Setters: any thread; they take the display's write section and change
// nothing when it is refused. Values that are not finite are ignored: they
// could not be stored.

#include <memory>
#include <span>

#include "scope/SLDisplayView.h"

class TSLDisplayValueRange;

// A limit that may be switched off.
class TSLDisplayOptionalValue : public TSLViewSettings {
 public:
  TSLDisplayOptionalValue(TSLDisplayValueRange* range, std::shared_ptr<TOWLock> lock,
                          double value, bool enabled);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  double Value() const { return FValue; }
  void SetValue(double value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { Assign(FEnabled, value); }
  bool DefaultEnabled() const { return FDefaultEnabled; }

  // The value is stored with its axis's lists ("MinMax", "MinMaxRange").
  void DefineProperties(vcl::TFiler&) override {}

 private:
  friend class TSLDisplayValueRange;
  TSLDisplayValueRange* FRange;
  double FValue;
  bool FEnabled;
  const bool FDefaultEnabled;
};

// A low and a high limit that are kept in order: setting Low above High
// moves High to Low, setting High below Low moves Low to High.
class TSLDisplayValueRange : public TSLViewSettings {
 public:
  struct Limits {
    double low = -1000;
    bool lowEnabled = false;
    double high = 1000;
    bool highEnabled = false;
    bool nonNegative = false;  // a negative value becomes 0
  };
  TSLDisplayValueRange(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock, Limits limits);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLDisplayOptionalValue* Low() { return &FLow; }
  TSLDisplayOptionalValue* High() { return &FHigh; }
  const TSLDisplayOptionalValue& Low() const { return FLow; }
  const TSLDisplayOptionalValue& High() const { return FHigh; }

 private:
  friend class TSLDisplayOptionalValue;
  void ValueSet(TSLDisplayOptionalValue& which, double value);

  TSLDisplayOptionalValue FLow;
  TSLDisplayOptionalValue FHigh;
  const bool FNonNegative;
};

// One end of an axis: a value, or (AutoScale) whatever the data give.
class TSLBasicAxisValue : public TSLViewSettings {
 public:
  TSLBasicAxisValue(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock, double value);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  bool AutoScale() const { return FAutoScale; }
  void SetAutoScale(bool value) { Assign(FAutoScale, value); }
  double Value() const { return FValue; }
  void SetValue(double value);

  // "Value" is always written, 0 included.
  void DefineProperties(vcl::TFiler& filer) override;

 private:
  bool FAutoScale = true;
  double FValue;
};

// Adds the limits a zoom window keeps to at this end.
class TSLBasicScopeAxisValue : public TSLBasicAxisValue {
 public:
  TSLBasicScopeAxisValue(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock, double value);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLDisplayValueRange* Range() { return &FRange; }
  const TSLDisplayValueRange& Range() const { return FRange; }

 private:
  TSLDisplayValueRange FRange;
};

// X only: Tick is the label value at this end when tick auto-scaling is off.
class TSLScopeAxisValue : public TSLBasicScopeAxisValue {
 public:
  TSLScopeAxisValue(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock, double value,
                    double tickValue);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLBasicAxisValue* Tick() { return &FTick; }
  const TSLBasicAxisValue& Tick() const { return FTick; }

 private:
  TSLBasicAxisValue FTick;
};

// mamOffset: the maximum is the minimum plus Value.
enum class TSLMaxAxisMode { mamValue, mamOffset };
std::span<const char* const> EnumNames(TSLMaxAxisMode);

class TSLMaxScopeAxisValue : public TSLScopeAxisValue {
 public:
  using TSLScopeAxisValue::TSLScopeAxisValue;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLMaxAxisMode Mode() const { return FMode; }
  void SetMode(TSLMaxAxisMode value) { Assign(FMode, value); }

 private:
  TSLMaxAxisMode FMode = TSLMaxAxisMode::mamValue;
};

// Range.Low is the smallest span the user may zoom to (1e-07, on), Range.High
// the largest (1e8, off). Negative values become 0.
class TSLDisplayAxisZoom : public TSLViewSettings {
 public:
  TSLDisplayAxisZoom(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLDisplayValueRange* Range() { return &FRange; }
  const TSLDisplayValueRange& Range() const { return FRange; }

 private:
  TSLDisplayValueRange FRange;
};
