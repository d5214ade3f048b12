#pragma once

// The scope's X axis. Its values are sample positions: with N samples per
// channel (SetSampleCount) and the data's X extent from the scope, it
// works out the full range, the view range under a zoom, and what the ends
// are labelled with - sample numbers, time or frequency.
//
// Locking as for every axis: public members take the display's write
// section and do nothing (answer 0) when it is refused.

#include <memory>
#include <span>
#include <string>

#include "scope/SLDisplayAxis.h"

enum class TSLDisplayAxisTicksMode {
  atmAuto, atmAxis, atmBufferSamples, atmFrequency, atmIntensity, atmTime, atmManual
};
std::span<const char* const> EnumNames(TSLDisplayAxisTicksMode);

// How the X values of samples become label values: the data's X extent
// [dataMin, dataMax] laid over the data-label range. With sample numbers on
// the axis the two ranges are the same and a sample's label is its X value;
// in time mode, say, sample indexes become times. A trace draws each sample
// at its label value, through the axis's pixel map, so a sample meets the
// tick and grid line of the value it stands for.
struct TSLXLabelMap {
  bool identity = true;
  double dataMin = 0, labelMin = 0;
  double scale = 1;  // label units per X unit
  double operator()(double x) const { return identity ? x : labelMin + (x - dataMin) * scale; }
  // The X value of a label value; NaN when every X value has the same label.
  double Inverse(double label) const;
  bool operator==(const TSLXLabelMap&) const = default;
};
TSLXLabelMap XLabelMap(const TSLAxisRanges& ranges);

class TSLDisplayXAxis : public TSLDisplayAxis {
 public:
  TSLDisplayXAxis(TSLAxisHost* host, std::shared_ptr<TOWLock> lock)
      : TSLDisplayAxis(host, std::move(lock), TSLViewAlign::vaBottom, "") {}
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
};

class TSLBasicScopeXAxis : public TSLDisplayXAxis {
 public:
  TSLBasicScopeXAxis(TSLAxisHost* host, std::shared_ptr<TOWLock> lock);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // --- Published ---
  TSLDisplayAxisTicksMode TicksMode() const { return FTicksMode; }
  void SetTicksMode(TSLDisplayAxisTicksMode value);
  TSLScopeXAxisUnitScale* UnitScale() { return &FUnitScale; }
  TSLScopeAxisValue* Min() { return &FMin; }
  TSLMaxScopeAxisValue* Max() { return &FMax; }
  const TSLScopeAxisValue& Min() const { return FMin; }
  const TSLMaxScopeAxisValue& Max() const { return FMax; }
  TSLScopeMaxSample* MaxSample() { return &FMaxSample; }

  // --- Used by the scope ---
  // The sample count N (1024 until data say otherwise).
  int SampleCount() const;
  // Told the longest visible channel's sample count after each commit. With
  // MaxSample.Autosize, 0 stands for 1024; otherwise N is MaxSample.Value
  // (at least 1).
  void SetSampleCount(int count);
  // The first and last (exclusive) sample that Y auto-scaling looks at;
  // may lie outside the buffer, which the caller clamps.
  int FirstSample();
  int LastSample();
  // The end of the time and frequency labels (in units of 10^-e seconds or
  // 10^e Hz) and their exponent e. Cached until ForgetCachedValues or
  // ResetScaleCaches.
  double TimeMaximum();
  double FrequencyMaximum();
  int TimeExponent();
  int FrequencyExponent();
  // The scope's sample rate changed: forget the time and frequency ends.
  void ResetScaleCaches();

  void ForgetCachedValues() override;
  std::string TitleText() override;
  void DefineProperties(vcl::TFiler& filer) override;

 protected:
  TSLAxisRanges ComputeRanges() override;
  void EvaluateView(double& viewMin, double& viewMax) override;
  bool IsHorizontal() const override { return true; }
  double LabelSize(const TSLTextMeasure& measure) override;
  double AutoSpacing(const TSLTextMeasure& measure) override;
  TSLBasicScopeAxisValue& MinEnd() override { return FMin; }
  TSLBasicScopeAxisValue& MaxEnd() override { return FMax; }

 private:
  void ComputeScale();
  // Label value -> position.
  double Position(double value, double lmin, double lmax) const;

  TSLDisplayAxisTicksMode FTicksMode = TSLDisplayAxisTicksMode::atmAuto;
  TSLScopeXAxisUnitScale FUnitScale;
  TSLScopeAxisValue FMin;
  TSLMaxScopeAxisValue FMax;
  TSLScopeMaxSample FMaxSample;

  int FSampleCount = 1024;
  bool FScaleValid = false;
  double FTimeMaximum = 0;
  double FFrequencyMaximum = 0;
  int FTimeExponent = 0;
  int FFrequencyExponent = 0;
  bool FHaveLabelMin = false;
  double FLastLabelMin = 0;
};

// The main X axis of a scope. Additional X axes are not supported yet.
class TSLScopeXAxis : public TSLBasicScopeXAxis {
 public:
  using TSLBasicScopeXAxis::TSLBasicScopeXAxis;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
};
