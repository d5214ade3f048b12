#pragma once

// The settings objects of an axis: ticks, number format, automatic Y
// scaling, the title label, the unit scale and sample count of X, the title
// button's colours and the cursor snapping. Each reports its changes to the
// axis through OnChange.
//
// Setters: any thread; they take the display's write section and change
// nothing when it is refused.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/vcl/Graphics.h"
#include "scope/SLDisplayView.h"

enum class TSLMajorTicksMode { mtmAuto, mtmCustom, mtmOverride };
std::span<const char* const> EnumNames(TSLMajorTicksMode);

enum class TSLPrecisionMode { dpmGeneral, dpmScientific };
std::span<const char* const> EnumNames(TSLPrecisionMode);

// Where the tick walk starts: Mode mtmAuto starts at a multiple of the step
// near the view; otherwise at StartFrom.
class TSLTicksStart : public TSLViewSettings {
 public:
  using TSLViewSettings::TSLViewSettings;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLMajorTicksMode Mode() const { return FMode; }
  void SetMode(TSLMajorTicksMode value) { Assign(FMode, value); }
  double StartFrom() const { return FStartFrom; }
  void SetStartFrom(double value);

 private:
  TSLMajorTicksMode FMode = TSLMajorTicksMode::mtmAuto;
  double FStartFrom = 0;
};

class TSLMajorTicks : public TSLViewSettings {
 public:
  TSLMajorTicks(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLMajorTicksMode Mode() const { return FMode; }
  void SetMode(TSLMajorTicksMode value) { Assign(FMode, value); }
  // The step of mtmCustom and mtmOverride; a value <= 0 becomes 1.
  double Step() const { return FStep; }
  void SetStep(double value);
  TSLTicksStart* StartFrom() { return &FStartFrom; }
  const TSLTicksStart& StartFrom() const { return FStartFrom; }

 private:
  TSLMajorTicksMode FMode = TSLMajorTicksMode::mtmAuto;
  double FStep = 10;
  TSLTicksStart FStartFrom;
};

// Minor ticks between two labelled major ticks.
class TSLMinorTicks : public TSLViewSettings {
 public:
  using TSLViewSettings::TSLViewSettings;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // More minor ticks than pixels draw nothing more; the limit keeps a
  // stored count from making painting endless.
  static constexpr unsigned kMaxCount = 1000;
  unsigned Count() const { return FCount; }
  void SetCount(unsigned value) { Assign(FCount, std::min(value, kMaxCount)); }

 private:
  unsigned FCount = 0;
};

class TSLAxisFormat : public TSLViewSettings {
 public:
  using TSLViewSettings::TSLViewSettings;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLPrecisionMode PrecisionMode() const { return FPrecisionMode; }
  void SetPrecisionMode(TSLPrecisionMode value) { Assign(FPrecisionMode, value); }
  // Clamped to 0 ... 18.
  int Precision() const { return FPrecision; }
  void SetPrecision(int value);
  bool FixedPrecision() const { return FFixedPrecision; }
  void SetFixedPrecision(bool value) { Assign(FFixedPrecision, value); }

 private:
  TSLPrecisionMode FPrecisionMode = TSLPrecisionMode::dpmGeneral;
  int FPrecision = 3;
  bool FFixedPrecision = false;
};

// Room left above or below the data, in percent of the span (half of it is
// applied), and how far a bound must move inward before the range shrinks.
class TSLScopeAutoScalingSpace : public TSLViewSettings {
 public:
  using TSLViewSettings::TSLViewSettings;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  double Space() const { return FSpace; }
  void SetSpace(double value);
  double Threshold() const { return FThreshold; }
  void SetThreshold(double value);

 private:
  double FSpace = 20;
  double FThreshold = 10;
};

// Automatic Y range, with a history of the last MaxHistory data ranges so
// that the range does not jump with every buffer.
class TSLScopeAutoScaling : public TSLViewSettings {
 public:
  TSLScopeAutoScaling(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { Assign(FEnabled, value); }
  TSLScopeAutoScalingSpace* SpaceAbove() { return &FSpaceAbove; }
  TSLScopeAutoScalingSpace* SpaceBelow() { return &FSpaceBelow; }
  const TSLScopeAutoScalingSpace& SpaceAbove() const { return FSpaceAbove; }
  const TSLScopeAutoScalingSpace& SpaceBelow() const { return FSpaceBelow; }
  // Changing it empties the history.
  // Each refresh scans the history; the limit keeps that scan short.
  static constexpr unsigned kMaxMaxHistory = 10000;
  unsigned MaxHistory() const { return FMaxHistory; }
  void SetMaxHistory(unsigned value);

  // The history; the caller holds the display's lock.
  // Stores one data range, overwriting the oldest once MaxHistory are held.
  // Does nothing while MaxHistory is 0.
  void RecordHistory(double minimum, double maximum);
  std::size_t HistoryCount() const { return FFilled; }
  // Smallest stored minimum and largest stored maximum; false when empty.
  bool HistoryExtremes(double& minimum, double& maximum) const;

 private:
  bool FEnabled = true;
  TSLScopeAutoScalingSpace FSpaceAbove;
  TSLScopeAutoScalingSpace FSpaceBelow;
  unsigned FMaxHistory = 20;
  // Grown as entries arrive rather than allocated up front, so that a huge
  // MaxHistory costs nothing until it is used.
  std::vector<double> FHistoryMin;
  std::vector<double> FHistoryMax;
  std::size_t FWriteIndex = 0;
  std::size_t FFilled = 0;
};

// The axis title: its text, font and visibility.
class TSLDisplayTitleLabel : public TSLViewSettings {
 public:
  TSLDisplayTitleLabel(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock,
                       std::string defaultText);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  const std::string& Text() const { return FText; }
  void SetText(const std::string& value) { Assign(FText, value); }
  const std::string& DefaultText() const { return FDefaultText; }
  vcl::TFont* Font() { return &FFont; }
  const vcl::TFont& Font() const { return FFont; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { Assign(FVisible, value); }

 private:
  std::string FText;
  const std::string FDefaultText;
  vcl::TFont FFont;
  bool FVisible = true;
};

class TSLCursorSettings : public TSLViewSettings {
 public:
  using TSLViewSettings::TSLViewSettings;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  bool SnapToSample() const { return FSnapToSample; }
  void SetSnapToSample(bool value) { Assign(FSnapToSample, value); }

 private:
  bool FSnapToSample = false;
};

// The look of the axis title when it acts as a button.
class TSLViewButtonSettings : public TSLViewSettings {
 public:
  using TSLViewSettings::TSLViewSettings;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  vcl::TColor MouseOverBorderColor() const { return FMouseOverBorderColor; }
  void SetMouseOverBorderColor(vcl::TColor v) { Assign(FMouseOverBorderColor, v); }
  vcl::TColor MouseOverColor() const { return FMouseOverColor; }
  void SetMouseOverColor(vcl::TColor v) { Assign(FMouseOverColor, v); }
  vcl::TColor MouseDownBorderColor() const { return FMouseDownBorderColor; }
  void SetMouseDownBorderColor(vcl::TColor v) { Assign(FMouseDownBorderColor, v); }
  vcl::TColor MouseDownColor() const { return FMouseDownColor; }
  void SetMouseDownColor(vcl::TColor v) { Assign(FMouseDownColor, v); }
  vcl::TCursor Cursor() const { return FCursor; }
  void SetCursor(vcl::TCursor v) { Assign(FCursor, v); }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v) { Assign(FEnabled, v); }

 private:
  vcl::TColor FMouseOverBorderColor{0x00FF00};
  vcl::TColor FMouseOverColor{0x008000};
  vcl::TColor FMouseDownBorderColor{0x00FFFF};
  vcl::TColor FMouseDownColor{0x008080};
  vcl::TCursor FCursor{-21};  // crHandPoint
  bool FEnabled = true;
};

// The power of ten of X's time and frequency labels: chosen from the data
// (AutoScale) or fixed.
class TSLScopeXAxisUnitScale : public TSLViewSettings {
 public:
  using TSLViewSettings::TSLViewSettings;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  bool AutoScale() const { return FAutoScale; }
  void SetAutoScale(bool value) { Assign(FAutoScale, value); }
  int Exponent() const { return FExponent; }
  void SetExponent(int value) { Assign(FExponent, value); }

 private:
  bool FAutoScale = true;
  int FExponent = 0;
};

// X's sample count: taken from the data (Autosize) or fixed at Value.
class TSLScopeMaxSample : public TSLViewSettings {
 public:
  using TSLViewSettings::TSLViewSettings;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  bool Autosize() const { return FAutosize; }
  void SetAutosize(bool value) { Assign(FAutosize, value); }
  // Negative values become 0.
  int Value() const { return FValue; }
  void SetValue(int value) { Assign(FValue, value < 0 ? 0 : value); }

 private:
  bool FAutosize = true;
  int FValue = 1024;
};
