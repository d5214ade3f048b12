// The cost of drawing a scope whose channel holds a long buffer: a 510 x
// 230 scope laid out like the main window's, one channel of 1,000,000
// samples. Beside it, the reference: one plain scan of the same samples
// for their minimum and maximum, which is the least any picture of them
// must cost. "Fresh" renders recompute the pixel arrays every time (new
// data on every refresh); "Cached" renders reuse them (a repaint with
// nothing new).
//
// Items are samples.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QGuiApplication>

#include "dataflow/OWLock.h"
#include "platform/vcl/Bitmap.h"
#include "scope/SLAxisHost.h"
#include "scope/SLScopeRender.h"
#include "scope/SLScopeViews.h"
#include "scope/SLScopeXAxis.h"
#include "scope/SLScopeYAxis.h"

namespace {

constexpr std::size_t kSamples = 1000000;

std::vector<double> Samples() {
  std::vector<double> v(kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) {
    v[i] = 900 * std::sin(2 * M_PI * static_cast<double>(i) / 997.0) + static_cast<double>(i % 13);
  }
  return v;
}

class BenchScope : public TSLScopeRenderSource, public TSLAxisHost {
 public:
  BenchScope() : y_(Samples()) {
    title.SetText("Output Signal");
    yAxis.AutoScaling()->SetEnabled(false);
    yAxis.AxisLabel()->SetText("mV");
    xAxis.SetSampleCount(static_cast<int>(kSamples));
    dataView.SetGridAxes(&xAxis, &yAxis);
  }

  vcl::TSize ClientSize() override { return {510, 230}; }
  vcl::TColor Color() override { return vcl::colors::clBlack; }
  std::vector<TSLDisplayView*> Views() override {
    return {&title, &legend, &xAxis, &yAxis, &dataView};
  }
  TSLDisplayTitle& Title() override { return title; }
  TSLScopeLegendView& Legend() override { return legend; }
  TSLScopeXAxis& XAxis() override { return xAxis; }
  TSLScopeYAxis& YAxis() override { return yAxis; }
  TSLScopeDataView& DataView() override { return dataView; }
  int ChannelCount() override { return 1; }
  TSLRenderChannel Channel(int) override {
    TSLRenderChannel c;
    c.name = "Channel0";
    c.color = vcl::colors::clAqua;
    c.y = y_;
    c.committed = committed;
    c.cache = &cache;
    return c;
  }
  void ClearCommitted(int) override { committed = false; }
  bool TakeLayoutDirty() override { return false; }

  double SampleRate() override { return 11025; }
  double XDataMinimum() override { return 0; }
  double XDataMaximum() override { return static_cast<double>(kSamples - 1); }
  std::vector<TSLValueExtent> YDataExtents(const TSLDisplayAxis&) override { return {}; }
  bool HasVisibleSamples() override { return true; }
  void LayoutChanged() override {}
  void InvalidateImage() override {}

  const std::vector<double>& Data() const { return y_; }

  bool committed = true;
  TSLChannelPixelCache cache;
  std::shared_ptr<TOWLock> lock = std::make_shared<TOWLock>();
  TSLDisplayTitle title{this, lock};
  TSLScopeLegendView legend{this, lock};
  TSLScopeXAxis xAxis{this, lock};
  TSLScopeYAxis yAxis{this, lock};
  TSLScopeDataView dataView{this, lock};

 private:
  std::vector<double> y_;
};

BenchScope& Scope() {
  static BenchScope scope;
  return scope;
}

void BM_ScanMinMax_Reference(benchmark::State& state) {
  const std::vector<double>& v = Scope().Data();
  for (auto _ : state) {
    double lo = v[0], hi = v[0];
    for (double x : v) {
      lo = x < lo ? x : lo;
      hi = x > hi ? x : hi;
    }
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples));
}
BENCHMARK(BM_ScanMinMax_Reference)->Unit(benchmark::kMicrosecond);

void BM_Render_Fresh(benchmark::State& state) {
  BenchScope& scope = Scope();
  vcl::TBitmap bitmap(510, 230);
  TSLScopeRenderer renderer;
  for (auto _ : state) {
    scope.committed = true;
    renderer.Render(scope, bitmap.Canvas());
  }
  bitmap.Canvas().EndPaint();
  state.counters["points"] = static_cast<double>(scope.cache.Points().size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples));
}
BENCHMARK(BM_Render_Fresh)->Unit(benchmark::kMicrosecond);

void BM_Render_Cached(benchmark::State& state) {
  BenchScope& scope = Scope();
  vcl::TBitmap bitmap(510, 230);
  TSLScopeRenderer renderer;
  renderer.Render(scope, bitmap.Canvas());
  for (auto _ : state) renderer.Render(scope, bitmap.Canvas());
  bitmap.Canvas().EndPaint();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples));
}
BENCHMARK(BM_Render_Cached)->Unit(benchmark::kMicrosecond);

}  // namespace

// Text needs a GUI application; the offscreen platform serves without a
// display.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
