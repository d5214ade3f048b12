// The cost of drawing a scope whose channel holds a long buffer: a 510 x
// 230 scope laid out like the main window's, one channel of 1,000,000
// samples. Beside it, the reference: one plain scan of the same samples
// for their minimum and maximum, which is the least any picture of them
// must cost. "Fresh" renders recompute the pixel arrays every time (new
// data on every refresh); "Cached" renders reuse them (a repaint with
// nothing new). The same render with the X axis on a logarithmic scale
// shows that such an axis is reduced to columns too.
//
// The reduction alone (a million samples into 800 columns) runs beside the
// plain scalar loop it replaced, built without vectorisation. Every render
// reports the heap allocations per repaint, counted by the operator new of
// this binary; a summary at the end gives the ratios.
//
// Items are samples.

#include <benchmark/benchmark.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "dataflow/OWLock.h"
#include "platform/vcl/Bitmap.h"
#include "scope/SLAxisHost.h"
#include "scope/SLColumnReduce.h"
#include "scope/SLScopeRender.h"
#include "scope/SLScopeViews.h"
#include "scope/SLScopeXAxis.h"
#include "scope/SLScopeYAxis.h"
#include "tests/support/CountingNew.h"

namespace {

constexpr std::size_t kSamples = 1000000;
constexpr int kColumns = 800;

std::vector<double> Samples() {
  std::vector<double> v(kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) {
    v[i] = 900 * std::sin(2 * M_PI * static_cast<double>(i) / 997.0) + static_cast<double>(i % 13);
  }
  return v;
}

class BenchScope : public TSLScopeRenderSource, public TSLAxisHost {
 public:
  explicit BenchScope(TSLScaleMode xScale = TSLScaleMode::smLinear) : y_(Samples()) {
    xAxis.SetScaleMode(xScale);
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

BenchScope& LogScope() {
  static BenchScope scope(TSLScaleMode::smLogarithmic);
  return scope;
}

// Allocations per iteration, from the count before the loop.
void CountAllocations(benchmark::State& state, std::uint64_t before) {
  const std::uint64_t n = static_cast<std::uint64_t>(counting_new::Calls()) - before;
  state.counters["allocs_per_repaint"] =
      static_cast<double>(n) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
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

void RenderFresh(benchmark::State& state, BenchScope& scope) {
  vcl::TBitmap bitmap(510, 230);
  TSLScopeRenderer renderer;
  scope.committed = true;
  renderer.Render(scope, bitmap.Canvas());  // the first layout and caches
  const std::uint64_t before = static_cast<std::uint64_t>(counting_new::Calls());
  for (auto _ : state) {
    scope.committed = true;
    renderer.Render(scope, bitmap.Canvas());
  }
  CountAllocations(state, before);
  bitmap.Canvas().EndPaint();
  state.counters["points"] = static_cast<double>(scope.cache.Points().size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples));
}

void BM_Render_Fresh(benchmark::State& state) { RenderFresh(state, Scope()); }
BENCHMARK(BM_Render_Fresh)->Unit(benchmark::kMicrosecond);

void BM_Render_Fresh_LogX(benchmark::State& state) { RenderFresh(state, LogScope()); }
BENCHMARK(BM_Render_Fresh_LogX)->Unit(benchmark::kMicrosecond);

void BM_Render_Cached(benchmark::State& state) {
  BenchScope& scope = Scope();
  vcl::TBitmap bitmap(510, 230);
  TSLScopeRenderer renderer;
  renderer.Render(scope, bitmap.Canvas());
  const std::uint64_t before = static_cast<std::uint64_t>(counting_new::Calls());
  for (auto _ : state) renderer.Render(scope, bitmap.Canvas());
  CountAllocations(state, before);
  bitmap.Canvas().EndPaint();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples));
}
BENCHMARK(BM_Render_Cached)->Unit(benchmark::kMicrosecond);

// --- The reduction alone: a million samples into 800 columns ---------------

int ColumnOf(std::size_t i) {
  return static_cast<int>(std::lround(static_cast<double>(i) * (kColumns - 1) / (kSamples - 1)));
}

double FirstOfColumn(int column) {
  return std::ceil((column - 0.5) * (kSamples - 1) / (kColumns - 1));
}

// The column walk and scan as the renderer had them: each column's end
// found by stepping, then one plain minimum-and-maximum loop. Built
// without vectorisation so it is the scalar baseline.
__attribute__((optimize("no-tree-vectorize"))) double ReducePlainScalar(
    const std::vector<double>& y) {
  double sum = 0;
  for (std::size_t from = 0; from < kSamples;) {
    const int column = ColumnOf(from);
    std::size_t to = static_cast<std::size_t>(
        std::clamp(FirstOfColumn(column + 1), static_cast<double>(from + 1), double(kSamples)));
    while (to > from + 1 && ColumnOf(to - 1) > column) --to;
    while (to < kSamples && ColumnOf(to) <= column) ++to;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (std::size_t i = from; i < to; ++i) {
      const double v = y[i];
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
    sum += lo + hi;
    from = to;
  }
  return sum;
}

void BM_Reduce800_PlainScalar(benchmark::State& state) {
  const std::vector<double>& y = Scope().Data();
  for (auto _ : state) benchmark::DoNotOptimize(ReducePlainScalar(y));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples));
}
BENCHMARK(BM_Reduce800_PlainScalar)->Unit(benchmark::kMicrosecond);

void BM_Reduce800(benchmark::State& state) {
  const std::vector<double>& y = Scope().Data();
  for (auto _ : state) {
    double sum = 0;
    ReduceToColumns(y, 0, kSamples, ColumnOf, FirstOfColumn,
                    [&](int, std::size_t, std::size_t, const TSLMinMax& mm) { sum += mm.lo + mm.hi; });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples));
}
BENCHMARK(BM_Reduce800)->Unit(benchmark::kMicrosecond);

// The console output, then the rows of interest side by side.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions, the median stands for the benchmark.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && (run.run_type != Run::RT_Iteration || run.iterations == 0)) continue;
      Row& row = rows_[run.run_name.function_name];
      if (row.fromMedian && !median) continue;
      row.fromMedian = median;
      row.ms = run.GetAdjustedCPUTime() * 1e-3;  // the time unit is microseconds
      const auto allocs = run.counters.find("allocs_per_repaint");
      if (allocs != run.counters.end()) row.allocs = allocs->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ms = [&](const char* name) { return rows_.count(name) ? rows_[name].ms : 0.0; };
    std::printf("\nSummary (CPU time)\n");
    for (const char* name : {"BM_Render_Cached", "BM_Render_Fresh", "BM_Render_Fresh_LogX"}) {
      if (!rows_.count(name)) continue;
      std::printf("  %-22s %9.3f ms  %7.1f allocations per repaint\n", name, rows_[name].ms,
                  rows_[name].allocs);
    }
    if (ms("BM_Reduce800") > 0 && ms("BM_Reduce800_PlainScalar") > 0) {
      std::printf("  1M -> 800 columns: %.3f ms, plain scalar loop %.3f ms (%.2fx)\n",
                  ms("BM_Reduce800"), ms("BM_Reduce800_PlainScalar"),
                  ms("BM_Reduce800_PlainScalar") / ms("BM_Reduce800"));
    }
    if (ms("BM_Render_Fresh_LogX") > 0 && ms("BM_Render_Fresh") > 0) {
      std::printf("  logarithmic X / linear X, fresh render: %.2fx\n",
                  ms("BM_Render_Fresh_LogX") / ms("BM_Render_Fresh"));
    }
  }

 private:
  struct Row {
    double ms = 0;
    double allocs = 0;
    bool fromMedian = false;
  };
  std::map<std::string, Row> rows_;
};

}  // namespace

// Text needs a GUI application; the offscreen platform serves without a
// display.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
