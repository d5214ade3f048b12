#pragma once

// A stand-in for the scope around the axes under test: it answers the
// axes' questions about the data from plain fields and counts what the
// axes ask of the display.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "dataflow/OWLock.h"
#include "scope/SLAxisHost.h"
#include "scope/SLScopeXAxis.h"
#include "scope/SLScopeYAxis.h"

class FakeAxisHost : public TSLAxisHost {
 public:
  double SampleRate() override { return rate; }
  double XDataMinimum() override { return xData ? xData->first : 0; }
  double XDataMaximum() override {
    return xData ? xData->second : (xAxis != nullptr ? xAxis->SampleCount() - 1 : 1023);
  }
  std::vector<TSLValueExtent> YDataExtents(const TSLDisplayAxis&) override { return yExtents; }
  bool HasVisibleSamples() override { return !yExtents.empty(); }
  void LayoutChanged() override { ++layoutChanges; }
  void InvalidateImage() override { ++invalidations; }
  bool IsDesigning() const override { return designing; }
  void SaveZoomState(int kind) override { saves.push_back(kind); }
  void NotifyZoom(int operation) override { notifications.push_back(operation); }
  int ZoomMode() const override { return zoomMode; }
  void SetZoomMode(int mode) override { zoomMode = mode; }

  double rate = 11025;
  std::optional<std::pair<double, double>> xData;  // none: no channel holds samples
  TSLScopeXAxis* xAxis = nullptr;
  std::vector<TSLValueExtent> yExtents;
  bool designing = false;
  int layoutChanges = 0;
  int invalidations = 0;
  std::vector<int> saves;          // SaveZoomState kinds, in order
  std::vector<int> notifications;  // NotifyZoom operations, in order
  int zoomMode = 0;
};

// A scope's two axes as the main window stores them, around one fake host.
struct AxesFixture {
  AxesFixture() { host.xAxis = &x; }

  // What the scope's commit does when a buffer of n index-valued samples
  // whose values lie in [yMin, yMax] arrives.
  void Commit(int n, double yMin = -1, double yMax = 1) {
    host.xData = std::make_pair(0.0, static_cast<double>(n - 1));
    host.yExtents = {TSLValueExtent{yMin, yMax}};
    x.SetSampleCount(n);
    x.ForgetCachedValues();
    y.ForgetCachedValues();
    y.RecordAutoScaleHistory();
  }

  // The X axis as the main window stores it: sample axis 0 ... maxValue.
  void SystemX(double maxValue) {
    x.SetTicksMode(TSLDisplayAxisTicksMode::atmAxis);
    x.Min()->SetAutoScale(false);
    x.Min()->SetValue(0);
    x.Max()->SetAutoScale(false);
    x.Max()->SetValue(maxValue);
  }

  FakeAxisHost host;
  std::shared_ptr<TOWLock> lock = std::make_shared<TOWLock>();
  TSLScopeXAxis x{&host, lock};
  TSLScopeYAxis y{&host, lock};
};
