#pragma once

// The scope's Y axis. Its values are the sample values themselves. With
// AutoScaling on it follows the data of the last MaxHistory commits, with
// room above and below and a hysteresis that keeps the range from
// shrinking for small changes.
//
// Locking as for every axis: public members take the display's write
// section and do nothing (answer 0) when it is refused.

#include <memory>

#include "scope/SLDisplayAxis.h"

class TSLDisplayYAxis : public TSLDisplayAxis {
 public:
  TSLDisplayYAxis(TSLAxisHost* host, std::shared_ptr<TOWLock> lock)
      : TSLDisplayAxis(host, std::move(lock), TSLViewAlign::vaLeft, "Y Axis") {}
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
};

class TSLBasicScopeYAxis : public TSLDisplayYAxis {
 public:
  TSLBasicScopeYAxis(TSLAxisHost* host, std::shared_ptr<TOWLock> lock);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLBasicScopeAxisValue* Min() { return &FMin; }
  TSLBasicScopeAxisValue* Max() { return &FMax; }
  const TSLBasicScopeAxisValue& Min() const { return FMin; }
  const TSLBasicScopeAxisValue& Max() const { return FMax; }
  TSLScopeAutoScaling* AutoScaling() { return &FAutoScaling; }
  const TSLScopeAutoScaling& AutoScaling() const { return FAutoScaling; }

  // Called by the scope after every commit that brought new data, whether
  // or not auto-scaling is on: remembers the current data range.
  void RecordAutoScaleHistory();
  // After loading a stored description: equal ends (a range of nothing)
  // become -v ... v.
  void Loaded();

  void DefineProperties(vcl::TFiler& filer) override;

 protected:
  TSLAxisRanges ComputeRanges() override;
  void EvaluateView(double& viewMin, double& viewMax) override;
  bool IsHorizontal() const override { return false; }
  double LabelSize(const TSLTextMeasure& measure) override;
  double AutoSpacing(const TSLTextMeasure& measure) override;
  bool KeepsAutoStep() const override { return true; }
  TSLBasicScopeAxisValue& MinEnd() override { return FMin; }
  TSLBasicScopeAxisValue& MaxEnd() override { return FMax; }

 private:
  struct DataRange {
    double minimum = 0;
    double maximum = 0;
    bool fromChannels = false;  // some channel with more than one sample
  };
  DataRange ReadDataRange();
  void FullRange(const DataRange& data, double& fullMin, double& fullMax) const;
  // The view for a full range; stores it for the hysteresis when unzoomed.
  void ViewFor(const DataRange& data, double fullMin, double fullMax, double& viewMin,
               double& viewMax);

  TSLBasicScopeAxisValue FMin;
  TSLBasicScopeAxisValue FMax;
  TSLScopeAutoScaling FAutoScaling;
  bool FHavePrevious = false;
  double FPreviousViewMin = 0;
  double FPreviousViewMax = 0;
};

// The main Y axis of a scope. Additional Y axes are not supported yet.
class TSLScopeYAxis : public TSLBasicScopeYAxis {
 public:
  using TSLBasicScopeYAxis::TSLBasicScopeYAxis;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
};
