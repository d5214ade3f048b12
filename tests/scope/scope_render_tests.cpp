// The scope's layout and drawing, rendered into real images with the real
// axes and views; only the scope control around them is a stand-in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dataflow/OWLock.h"
#include "platform/vcl/Bitmap.h"
#include "scope/SLAxisHost.h"
#include "scope/SLScopeLayout.h"
#include "scope/SLScopeRender.h"
#include "scope/SLScopeViews.h"
#include "scope/SLScopeXAxis.h"
#include "scope/SLScopeYAxis.h"

namespace {

using vcl::TColor;
namespace clr = vcl::colors;

// A scope as the renderer sees it: the real views and axes, channels held
// in plain vectors.
class FakeScope : public TSLScopeRenderSource, public TSLAxisHost {
 public:
  struct Chan {
    TSLRenderChannel info;
    std::vector<double> x, y;
    TSLChannelPixelCache cache;
  };

  explicit FakeScope(vcl::TSize size = {510, 230}) : size(size) {
    dataView.SetGridAxes(&x, &y);
    y.AutoScaling()->SetEnabled(false);  // -1000 ... 1000
    y.AxisLabel()->SetText("mV");
  }

  // Adds a channel; its data come with SetData.
  Chan& AddChannel(const std::string& name = "Channel0", TColor color = clr::clAqua) {
    channels.push_back(std::make_unique<Chan>());
    Chan& c = *channels.back();
    c.info.name = name;
    c.info.color = color;
    layoutDirty = true;
    return c;
  }
  // What the scope's commit does with new display data.
  void SetData(Chan& c, std::vector<double> values, std::vector<double> xs = {}) {
    c.y = std::move(values);
    c.x = std::move(xs);
    c.info.committed = true;
    x.SetSampleCount(static_cast<int>(c.y.size()));
    x.ForgetCachedValues();
    y.ForgetCachedValues();
    layoutDirty = true;
  }
  // The main window's X axis: sample positions 0 ... maxValue.
  void SystemX(double maxValue) {
    x.SetTicksMode(TSLDisplayAxisTicksMode::atmAxis);
    x.Min()->SetAutoScale(false);
    x.Min()->SetValue(0);
    x.Max()->SetAutoScale(false);
    x.Max()->SetValue(maxValue);
  }
  void HideStrips() {
    title.SetVisible(false);
    legend.SetVisible(false);
    x.SetVisible(false);
    y.SetVisible(false);
  }

  // --- TSLScopeRenderSource ---
  vcl::TSize ClientSize() override { return size; }
  TColor Color() override { return clr::clBlack; }
  std::vector<TSLDisplayView*> Views() override { return {&title, &legend, &x, &y, &dataView}; }
  TSLDisplayTitle& Title() override { return title; }
  TSLScopeLegendView& Legend() override { return legend; }
  TSLScopeXAxis& XAxis() override { return x; }
  TSLScopeYAxis& YAxis() override { return y; }
  TSLScopeDataView& DataView() override { return dataView; }
  int ChannelCount() override { return static_cast<int>(channels.size()); }
  TSLRenderChannel Channel(int index) override {
    Chan& c = *channels.at(static_cast<std::size_t>(index));
    TSLRenderChannel r = c.info;
    r.x = c.x;
    r.y = c.y;
    r.cache = &c.cache;
    return r;
  }
  void ClearCommitted(int index) override {
    channels.at(static_cast<std::size_t>(index))->info.committed = false;
  }
  bool TakeLayoutDirty() override { return std::exchange(layoutDirty, false); }

  // --- TSLAxisHost ---
  double SampleRate() override { return 11025; }
  // The X extent of the channels' X values (their indexes without any).
  double XDataMinimum() override { return XExtent().first; }
  double XDataMaximum() override { return XExtent().second; }
  std::pair<double, double> XExtent() const {
    bool found = false;
    double lo = 0, hi = 0;
    for (const auto& c : channels) {
      if (c->y.empty()) continue;
      const auto [cLo, cHi] = c->x.empty() ? std::pair<double, double>(0, c->y.size() - 1.0)
                                           : std::pair(*std::min_element(c->x.begin(), c->x.end()),
                                                       *std::max_element(c->x.begin(), c->x.end()));
      lo = found ? std::min(lo, cLo) : cLo;
      hi = found ? std::max(hi, cHi) : cHi;
      found = true;
    }
    return found ? std::pair(lo, hi) : std::pair(0.0, x.SampleCount() - 1.0);
  }
  std::vector<TSLValueExtent> YDataExtents(const TSLDisplayAxis&) override { return {}; }
  bool HasVisibleSamples() override { return false; }
  void LayoutChanged() override { layoutDirty = true; }
  void InvalidateImage() override {}
  bool IsDesigning() const override { return designing; }
  bool MousePoint(int& px, int& py) const override {
    if (!mouse) return false;
    px = mouse->x;
    py = mouse->y;
    return true;
  }

  vcl::TSize size;
  bool layoutDirty = true;
  std::optional<vcl::TPoint> mouse;  // where the mouse is over the control
  bool designing = false;
  std::shared_ptr<TOWLock> lock = std::make_shared<TOWLock>();
  TSLDisplayTitle title{this, lock};
  TSLScopeLegendView legend{this, lock};
  TSLScopeXAxis x{this, lock};
  TSLScopeYAxis y{this, lock};
  TSLScopeDataView dataView{this, lock};
  std::vector<std::unique_ptr<Chan>> channels;
};

// Renders the scope into a bitmap of its client size.
struct Picture {
  explicit Picture(FakeScope& s) : scope(s), bitmap(s.size.cx, s.size.cy) {}
  void Render(const TSLRenderOptions& options = {}) {
    if (bitmap.Width() != scope.size.cx || bitmap.Height() != scope.size.cy) {
      bitmap.SetSize(scope.size.cx, scope.size.cy);
    }
    renderer.Render(scope, bitmap.Canvas(), options);
  }
  TColor At(int px, int py) { return bitmap.Canvas().Pixel(px, py); }
  // How many pixels of row py, from x0 to x1 (exclusive), have colour c.
  int CountInRow(int py, int x0, int x1, TColor c) {
    int n = 0;
    for (int px = x0; px < x1; ++px) n += At(px, py) == c;
    return n;
  }
  int CountInRect(const TSLPixelRect& r, TColor c) {
    int n = 0;
    for (int py = r.top; py < r.bottom; ++py) n += CountInRow(py, r.left, r.right, c);
    return n;
  }

  FakeScope& scope;
  vcl::TBitmap bitmap;
  TSLScopeRenderer renderer;
};

std::vector<double> Sine(int n, double amplitude, double period) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = amplitude * std::sin(2 * M_PI * i / period);
  return v;
}

// --- Layout as numbers ----------------------------------------------------------

TEST(ScopeLayout, StripsTakeTheirSidesInListOrder) {
  using A = TSLViewAlign;
  struct Case {
    const char* name;
    std::vector<TSLLayoutItem> items;  // title, legend, X axis, Y axis
    std::vector<TSLPixelRect> views;
    TSLPixelRect dataView;
  };
  const std::vector<Case> cases = {
      {"the system's order",
       {{A::vaTop, true, 40, 0, 0}, {A::vaRight, true, 80, 0, 0}, {A::vaBottom, true, 30, 6, 9},
        {A::vaLeft, true, 50, 11, 11}},
       {{0, 0, 510, 40}, {430, 40, 510, 230}, {0, 200, 430, 230}, {0, 40, 50, 200}},
       {50, 40, 430, 200}},
      {"hidden legend gives its width away",
       {{A::vaTop, true, 40, 0, 0}, {A::vaRight, false, 80, 0, 0}, {A::vaBottom, true, 30, 6, 9},
        {A::vaLeft, true, 50, 11, 11}},
       {{0, 0, 510, 40}, {0, 40, 510, 230}, {0, 200, 510, 230}, {0, 40, 50, 200}},
       {50, 40, 501, 200}},
      {"hidden title moves everything up",
       {{A::vaTop, false, 40, 0, 0}, {A::vaRight, true, 80, 0, 0}, {A::vaBottom, true, 30, 6, 9},
        {A::vaLeft, true, 50, 11, 11}},
       {{0, 0, 510, 230}, {430, 0, 510, 230}, {0, 200, 430, 230}, {0, 0, 50, 200}},
       {50, 11, 430, 200}},
      {"a strip larger than what is left gets what is left",
       {{A::vaTop, true, 500, 0, 0}, {A::vaLeft, true, 50, 0, 0}},
       {{0, 0, 510, 230}, {0, 230, 510, 230}},
       {0, 230, 510, 230}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TSLLayoutResult r = LayoutScopeViews(510, 230, c.items);
    EXPECT_EQ(r.views, c.views);
    EXPECT_EQ(r.dataView, c.dataView);
  }
}

TEST(ScopeLayout, NegativeSizesGiveEmptyRectangles) {
  const TSLLayoutItem items[] = {{TSLViewAlign::vaTop, true, -5, 0, 0}};
  const TSLLayoutResult r = LayoutScopeViews(-10, -3, items);
  EXPECT_EQ(r.dataView.Width(), 0);
  EXPECT_EQ(r.dataView.Height(), 0);
}

// --- Views --------------------------------------------------------------------------

TEST(ScopeViews, DefaultsAndLegendCaptions) {
  FakeScope s;
  EXPECT_EQ(s.title.Text(), "Scope");
  EXPECT_EQ(s.title.Align(), TSLViewAlign::vaTop);
  EXPECT_EQ(s.title.Font()->Size(), 16);
  EXPECT_EQ(s.legend.Align(), TSLViewAlign::vaRight);
  EXPECT_EQ(s.legend.Font()->Size(), 8);
  EXPECT_EQ(s.dataView.Border()->Pen()->Color(), clr::clGreen);
  EXPECT_TRUE(s.dataView.Border()->Visible());
  for (TSLDisplayAxis* axis : std::initializer_list<TSLDisplayAxis*>{&s.x, &s.y}) {
    EXPECT_EQ(axis->DataView()->Lines()->Pen()->Color(), clr::clGreen);
    EXPECT_EQ(axis->DataView()->ZeroLine()->Pen()->Color(), clr::clWhite);
  }
  const std::vector<std::pair<TSLLegendGroupKind, std::string>> captions = {
      {TSLLegendGroupKind::Channels, "Channels"},   {TSLLegendGroupKind::MarkerGroups, "Marker Groups"},
      {TSLLegendGroupKind::Zones, "Zones"},         {TSLLegendGroupKind::Ellipses, "Ellipses"},
      {TSLLegendGroupKind::Cursors, "Cursors"},     {TSLLegendGroupKind::CursorLinks, "Cursor Links"},
      {TSLLegendGroupKind::ChannelLinks, "Channel Links"}};
  for (const auto& [kind, text] : captions) {
    EXPECT_EQ(s.legend.Group(kind)->CaptionText(), text);
  }
  s.legend.Channels()->Caption()->SetText("Inputs");
  EXPECT_EQ(s.legend.Channels()->CaptionText(), "Inputs");
}

TEST(ScopeViews, SettingsThatChangeSizesAskForALayout) {
  FakeScope s;
  s.layoutDirty = false;
  s.legend.Channels()->Caption()->SetText("Inputs");
  EXPECT_TRUE(std::exchange(s.layoutDirty, false));
  s.title.Font()->SetHeight(-30);
  EXPECT_TRUE(std::exchange(s.layoutDirty, false));
  s.legend.SetVisible(false);
  EXPECT_TRUE(std::exchange(s.layoutDirty, false));
}

// --- Rendering -----------------------------------------------------------------------

TEST(ScopeRender, SystemLikeScopeHasItsStripsAndGrid) {
  FakeScope s;
  s.title.SetText("Output Signal");
  s.SystemX(110);
  s.AddChannel();
  Picture p(s);
  p.Render();

  const TSLPixelRect t = s.title.ViewRect(), l = s.legend.ViewRect(), xa = s.x.ViewRect(),
                     ya = s.y.ViewRect(), dv = s.dataView.ViewRect();
  // Title on top across the whole width; legend right below it; X axis at
  // the bottom up to the legend; Y axis left between title and X axis.
  EXPECT_EQ(t.top, 0);
  EXPECT_EQ(t.left, 0);
  EXPECT_EQ(t.right, 510);
  EXPECT_GT(t.Height(), 16);
  EXPECT_EQ(l.right, 510);
  EXPECT_EQ(l.top, t.bottom);
  EXPECT_EQ(l.bottom, 230);
  EXPECT_GT(l.Width(), 30);
  EXPECT_EQ(xa.bottom, 230);
  EXPECT_EQ(xa.left, 0);
  EXPECT_EQ(xa.right, l.left);
  EXPECT_EQ(ya.left, 0);
  EXPECT_EQ(ya.top, t.bottom);
  EXPECT_EQ(ya.bottom, xa.top);
  EXPECT_EQ(dv, (TSLPixelRect{ya.right, t.bottom, l.left, xa.top}));

  // White title text, an aqua legend symbol, black background.
  EXPECT_GT(p.CountInRect(t, clr::clWhite), 20);
  EXPECT_GT(p.CountInRect({l.left + 6, l.top, l.left + 19, l.bottom}, clr::clAqua), 13 * 3 - 1);
  EXPECT_EQ(p.At(1, t.bottom + 1), clr::clBlack);

  // Green border; the X axis's zero tick lies on the left edge and draws
  // the white zero line over it.
  const int midY = (dv.top + dv.bottom) / 2 + 3;
  EXPECT_EQ(p.At(dv.left, midY), clr::clWhite);
  EXPECT_EQ(p.At(dv.right - 1, midY), clr::clGreen);
  EXPECT_EQ(p.CountInRow(dv.top, dv.left + 1, dv.right, clr::clGreen), dv.Width() - 1);
  EXPECT_EQ(p.CountInRow(dv.bottom - 1, dv.left + 1, dv.right, clr::clGreen), dv.Width() - 1);

  // Green lines at +-500 and +-1000 except where the border lies, a white
  // line at 0 crossed only by the vertical X grid lines.
  const int inner = dv.Width() - 2;
  for (double v : {-500.0, 500.0}) {
    const int row = s.y.ValueToPixel(v, dv);
    EXPECT_EQ(p.CountInRow(row, dv.left + 1, dv.right - 1, clr::clGreen), inner) << v;
  }
  const int zero = s.y.ValueToPixel(0, dv);
  const int whites = p.CountInRow(zero, dv.left + 1, dv.right - 1, clr::clWhite);
  const int greens = p.CountInRow(zero, dv.left + 1, dv.right - 1, clr::clGreen);
  EXPECT_GT(whites, inner * 3 / 4);
  EXPECT_EQ(whites + greens, inner);
  EXPECT_GT(greens, 3);  // the X grid crosses it
  // A row between grid lines: black but for the vertical lines.
  const int between = (zero + s.y.ValueToPixel(500, dv)) / 2;
  EXPECT_EQ(p.CountInRow(between, dv.left + 1, dv.right - 1, clr::clWhite), 0);
  EXPECT_GT(p.CountInRow(between, dv.left + 1, dv.right - 1, clr::clBlack), inner * 3 / 4);

  // The Y axis line and its labels in white.
  EXPECT_EQ(p.At(ya.right - 5, midY), clr::clWhite);
  EXPECT_GT(p.CountInRect({ya.left, ya.top, ya.right - 13, ya.bottom}, clr::clWhite), 30);
  // The X axis line at the strip's top + 5.
  EXPECT_EQ(p.CountInRow(xa.top + 5, dv.left, dv.right, clr::clWhite), dv.Width());
}

TEST(ScopeRender, HiddenLegendGivesItsWidthToTheDataView) {
  FakeScope s;
  s.AddChannel();
  Picture p(s);
  p.Render();
  const TSLPixelRect before = s.dataView.ViewRect();
  s.legend.SetVisible(false);
  p.Render();
  const TSLPixelRect after = s.dataView.ViewRect();
  EXPECT_GT(after.right, before.right);
  EXPECT_EQ(s.x.ViewRect().right, 510);
  EXPECT_EQ(after.left, before.left);
  // Nothing of the legend is drawn any more.
  EXPECT_EQ(p.CountInRect({before.right, 0, 510, 230}, clr::clAqua), 0);
}

TEST(ScopeRender, GridSettingsControlTheLines) {
  FakeScope s;
  s.HideStrips();
  Picture p(s);
  s.y.DataView()->ZeroLine()->Pen()->SetColor(clr::clRed);
  s.x.DataView()->Lines()->SetVisible(false);
  s.x.DataView()->ZeroLine()->SetVisible(false);
  s.dataView.Border()->SetVisible(false);
  p.Render();
  const TSLPixelRect dv = s.dataView.ViewRect();
  const int zero = s.y.ValueToPixel(0, dv);
  EXPECT_EQ(p.CountInRow(zero, dv.left, dv.right - 1, clr::clRed), dv.Width() - 1);
  // No vertical lines and no border: a row between grid lines is all black.
  EXPECT_EQ(p.CountInRow(zero + 5, dv.left, dv.right, clr::clBlack), dv.Width());
}

TEST(ScopeRender, TracePointsFollowTheSamples) {
  struct Case {
    const char* name;
    int samples;
    std::size_t points;
  };
  const Case cases[] = {
      {"111 samples: one point each", 111, 111},
      {"808 samples still drawn one by one", 808, 808},
      {"8196 samples: minimum and maximum per column", 8196, 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScope s({400, 200});
    s.HideStrips();
    auto& ch = s.AddChannel();
    s.SetData(ch, Sine(c.samples, 800, 37));
    Picture p(s);
    p.Render();
    ASSERT_EQ(s.dataView.ViewRect().Width(), 400);
    const auto pts = ch.cache.Points();
    EXPECT_EQ(pts.size(), c.points);
    if (c.points == 800) {
      // Columns 0 ... 399 in order, the minimum first.
      for (std::size_t k = 0; k < 400; ++k) {
        EXPECT_EQ(pts[2 * k].x, static_cast<int>(k));
        EXPECT_EQ(pts[2 * k + 1].x, static_cast<int>(k));
        EXPECT_GE(pts[2 * k].y, pts[2 * k + 1].y);  // smaller values lie lower
      }
    }
  }
}

TEST(ScopeRender, ReducedTraceKeepsEveryExtreme) {
  // One spike per ~100 samples: each must show up as a column reaching the
  // top, whatever column it falls into.
  FakeScope s({400, 200});
  s.HideStrips();
  auto& ch = s.AddChannel();
  std::vector<double> v(8196, 0.0);
  for (std::size_t i = 50; i < v.size(); i += 101) v[i] = 1000;
  s.SetData(ch, v);
  Picture p(s);
  p.Render();
  const int top = s.y.ValueToPixel(1000, s.dataView.ViewRect());
  int spikes = 0;
  for (const auto& pt : ch.cache.Points()) spikes += pt.y == top;
  EXPECT_EQ(spikes, static_cast<int>((v.size() - 50 + 100) / 101));
}

TEST(ScopeRender, FlatSignalInReductionDrawsOnePixelHighStrokes) {
  FakeScope s({400, 200});
  s.HideStrips();
  auto& ch = s.AddChannel();
  s.SetData(ch, std::vector<double>(8196, 250.0));
  Picture p(s);
  p.Render();
  const TSLPixelRect dv = s.dataView.ViewRect();
  const int row = s.y.ValueToPixel(250, dv);
  EXPECT_EQ(p.CountInRow(row, 0, 400, clr::clAqua), 400);
  EXPECT_EQ(p.CountInRow(row - 1, 0, 400, clr::clAqua), 0);
  EXPECT_EQ(p.CountInRow(row + 1, 0, 400, clr::clAqua), 0);
}

TEST(ScopeRender, LastPixelOfTheTraceIsSet) {
  FakeScope s({400, 200});
  s.HideStrips();
  s.SystemX(110);
  auto& ch = s.AddChannel();
  s.SetData(ch, Sine(111, 900, 50));
  Picture p(s);
  p.Render();
  const auto pts = ch.cache.Points();
  ASSERT_EQ(pts.size(), 111u);
  // Joined lines leave the end pixel out; the trace sets it.
  EXPECT_NE(pts.back(), pts[pts.size() - 2]);
  EXPECT_EQ(p.At(pts.back().x, pts.back().y), clr::clAqua);
  EXPECT_EQ(p.At(pts.front().x, pts.front().y), clr::clAqua);
}

TEST(ScopeRender, SamplesLieOnTheGridLinesOfTheirXValues) {
  // The main window's axis: 0 ... maxValue with a tick every `step`
  // samples. A buffer that matches the axis spans the whole data view; a
  // longer one (left from a slower time base) runs on beyond its right
  // edge. Either way sample i sits on the grid line of the tick at i.
  struct Case {
    const char* name;
    double maxValue;
    int samples;
    int step;
  };
  const Case cases[] = {
      {"one buffer across the axis", 110, 111, 11},
      {"a longer buffer than the axis shows", 110, 221, 11},
      {"a wider view", 550, 551, 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScope s({400, 200});
    s.HideStrips();
    s.SystemX(c.maxValue);
    s.x.MajorTicks()->SetMode(TSLMajorTicksMode::mtmCustom);
    s.x.MajorTicks()->SetStep(c.step);
    s.y.DataView()->Lines()->SetVisible(false);
    s.y.DataView()->ZeroLine()->SetVisible(false);
    auto& ch = s.AddChannel();
    s.SetData(ch, Sine(c.samples, 900, 50));
    Picture p(s);
    ch.info.visible = false;  // the grid alone first
    p.Render();
    const TSLPixelRect dv = s.dataView.ViewRect();
    const int row = dv.top + 10;
    std::vector<int> gridColumns;
    for (int column = dv.left; column < dv.right; ++column) {
      if (p.At(column, row) != clr::clBlack) gridColumns.push_back(column);
    }
    // A line for each tick from 0 to maxValue; the border's sides lie under
    // the end ones.
    ASSERT_EQ(gridColumns.size(), static_cast<std::size_t>(c.maxValue) / c.step + 1);
    auto gridAt = [&](int column) {
      return std::find(gridColumns.begin(), gridColumns.end(), column) != gridColumns.end();
    };

    ch.info.visible = true;
    p.Render();
    const auto pts = ch.cache.Points();
    ASSERT_GE(pts.size(), static_cast<std::size_t>(c.maxValue) + 1);
    EXPECT_EQ(pts.front().x, dv.left);
    EXPECT_EQ(pts[static_cast<std::size_t>(c.maxValue)].x, dv.right - 1);
    for (int v = 0; v <= c.maxValue; v += c.step) {
      const int column = pts[static_cast<std::size_t>(v)].x;
      EXPECT_EQ(column, s.x.ValueToPixel(v, dv)) << "sample " << v;
      EXPECT_TRUE(gridAt(column)) << "sample " << v << " at column " << column;
    }
  }
}

TEST(ScopeRender, AZoomedViewStartsAndEndsAtTheSamplesOfItsEnds) {
  FakeScope s({400, 200});
  s.HideStrips();
  s.SystemX(110);
  auto& ch = s.AddChannel();
  s.SetData(ch, Sine(111, 900, 50));
  // Zoom windows are positions; this one shows the labels 22 ... 66.
  s.x.SetZoomWindow(s.x.LabelToPosition(22), s.x.LabelToPosition(66));
  Picture p(s);
  p.Render();
  const TSLPixelRect dv = s.dataView.ViewRect();
  // Samples 22 ... 66 inside, the first and last on the edges; a few more
  // on either side so that the line runs on out of the view.
  std::vector<int> inside;
  int before = 0, after = 0;
  for (const auto& pt : ch.cache.Points()) {
    if (pt.x < dv.left) {
      ++before;
    } else if (pt.x >= dv.right) {
      ++after;
    } else {
      inside.push_back(pt.x);
    }
  }
  ASSERT_EQ(inside.size(), 45u);
  EXPECT_EQ(inside.front(), dv.left);
  EXPECT_EQ(inside.back(), dv.right - 1);
  EXPECT_GE(before, 1);
  EXPECT_GE(after, 1);
  EXPECT_LE(before + after, 10);
}

TEST(ScopeRender, TimeLabelsPlaceSamplesAtTheirTimes) {
  // In time mode the axis is labelled in ms (11025 samples per second
  // here): sample i lies at the label i / 11.025.
  FakeScope s({400, 200});
  s.HideStrips();
  s.x.SetTicksMode(TSLDisplayAxisTicksMode::atmTime);
  auto& ch = s.AddChannel();
  s.SetData(ch, Sine(111, 900, 50));
  Picture p(s);
  p.Render();
  const TSLPixelRect dv = s.dataView.ViewRect();
  const auto pts = ch.cache.Points();
  ASSERT_EQ(pts.size(), 111u);
  ASSERT_EQ(s.x.TimeExponent(), 3);
  for (int i : {0, 11, 55, 110}) {
    EXPECT_EQ(pts[static_cast<std::size_t>(i)].x, s.x.ValueToPixel(i / 11.025, dv)) << i;
  }
  EXPECT_EQ(pts.back().x, dv.right - 1);
}

TEST(ScopeRender, ReducedTraceColumnsFollowTheXValues) {
  // Spikes in a long buffer on the main window's kind of axis: each shows
  // up in the column of its sample's X value, as a single point would.
  FakeScope s({400, 200});
  s.HideStrips();
  s.SystemX(1999);
  auto& ch = s.AddChannel();
  std::vector<double> v(2000, 0.0);
  std::vector<int> expected;
  const TSLPixelRect dv{0, 0, 400, 200};
  for (std::size_t i = 50; i < v.size(); i += 101) v[i] = 1000;
  s.SetData(ch, v);
  Picture p(s);
  p.Render();
  ASSERT_EQ(s.dataView.ViewRect(), dv);
  for (std::size_t i = 50; i < v.size(); i += 101) {
    expected.push_back(s.x.ValueToPixel(static_cast<double>(i), dv));
  }
  const int top = s.y.ValueToPixel(1000, dv);
  std::vector<int> spikes;
  const auto pts = ch.cache.Points();
  ASSERT_LE(pts.size(), 800u) << "the trace is reduced to columns";
  for (const auto& pt : pts) {
    if (pt.y == top) spikes.push_back(pt.x);
  }
  EXPECT_EQ(spikes, expected);
  EXPECT_EQ(pts.back().x, dv.right - 1);
}

// A reduced trace against sample-by-sample placement: the same samples
// given with explicit X values are drawn one point each, and grouping those
// points by column must give the reduced trace's strokes, on linear and
// logarithmic axes alike (where the left columns hold single samples and
// the right ones thousands).
TEST(ScopeRender, ReducedColumnsMatchThePointsOfEverySample) {
  struct Case {
    const char* name;
    TSLScaleMode scale;
    int samples;
    bool zoomed;
  };
  const Case cases[] = {
      {"linear", TSLScaleMode::smLinear, 100001, false},
      {"logarithmic", TSLScaleMode::smLogarithmic, 100001, false},
      {"logarithmic, short and odd", TSLScaleMode::smLogarithmic, 4099, false},
      {"decascale", TSLScaleMode::smLogDecascale, 30011, false},
      {"logarithmic, zoomed in", TSLScaleMode::smLogarithmic, 100001, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> v = Sine(c.samples, 900, 97.3);
    for (std::size_t i = 0; i < v.size(); i += 7) v[i] += static_cast<double>(i % 23) * 3;
    for (std::size_t i = 3; i < v.size(); i += 1001) v[i] = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> xs(v.size());
    for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<double>(i);

    FakeScope s({400, 200});
    s.HideStrips();
    s.SystemX(c.samples - 1);
    s.x.SetScaleMode(c.scale);
    auto& reduced = s.AddChannel("reduced");
    auto& single = s.AddChannel("single");
    s.SetData(reduced, v);
    s.SetData(single, v, xs);
    if (c.zoomed) s.x.SetZoomWindow(c.samples / 10.0, c.samples / 2.0);
    Picture p(s);
    p.Render();

    const auto pts = reduced.cache.Points();
    const auto each = single.cache.Points();
    ASSERT_LE(pts.size(), 2u * 400u + 20u) << "the trace is reduced to columns";
    // Columns from the single points: the lowest value draws lowest (the
    // largest row), NaN samples left out.
    std::vector<vcl::TPoint> expected;
    const auto samples = single.cache.Samples();
    for (std::size_t k = 0; k < each.size(); ++k) {
      if (std::isnan(v[samples[k]])) continue;
      const vcl::TPoint pt = each[k];
      const std::size_t n = expected.size();
      if (n >= 2 && expected[n - 1].x == pt.x) {
        expected[n - 2].y = std::max(expected[n - 2].y, pt.y);
        expected[n - 1].y = std::min(expected[n - 1].y, pt.y);
      } else {
        expected.push_back(pt);
        expected.push_back(pt);
      }
    }
    // The reduced trace takes only a few samples beyond the view's ends, so
    // the edge columns may hold fewer samples; compare the ones inside.
    std::vector<vcl::TPoint> got(pts.begin(), pts.end());
    const auto inView = [&](const vcl::TPoint& pt) { return pt.x >= 1 && pt.x < 399; };
    std::erase_if(got, [&](const vcl::TPoint& pt) { return !inView(pt); });
    std::erase_if(expected, [&](const vcl::TPoint& pt) { return !inView(pt); });
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got, expected);
  }
}

TEST(ScopeRender, ChannelModes) {
  // Three samples: low, high, low. Probe pixels that tell the modes apart.
  struct Case {
    const char* name;
    TSLScopeChannelMode mode;
    bool slopePainted;     // on the line between the first two points
    bool cornerPainted;    // at (x of point 1, y of point 0): the step's corner
    bool belowPainted;     // between point 1 and the zero line: the bar
  };
  const Case cases[] = {
      {"line", TSLScopeChannelMode::cmLine, true, false, false},
      {"step", TSLScopeChannelMode::cmStep, false, true, true},
      {"bar", TSLScopeChannelMode::cmBar, false, false, true},
      {"point", TSLScopeChannelMode::cmPoint, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScope s({400, 200});
    s.HideStrips();
    s.dataView.Border()->SetVisible(false);
    s.x.DataView()->Lines()->SetVisible(false);
    s.y.DataView()->Lines()->SetVisible(false);
    s.y.DataView()->ZeroLine()->SetVisible(false);
    auto& ch = s.AddChannel("c", clr::clYellow);
    ch.info.mode = c.mode;
    ch.info.width = 3;
    s.SetData(ch, {-500, 500, -500});
    Picture p(s);
    p.Render();
    const auto pts = ch.cache.Points();
    ASSERT_EQ(pts.size(), 3u);
    for (const auto& pt : pts) EXPECT_EQ(p.At(pt.x, pt.y), clr::clYellow);
    const vcl::TPoint mid{(pts[0].x + pts[1].x) / 2, (pts[0].y + pts[1].y) / 2};
    EXPECT_EQ(p.At(mid.x, mid.y) == clr::clYellow, c.slopePainted);
    EXPECT_EQ(p.At(pts[1].x - 3, pts[0].y) == clr::clYellow, c.cornerPainted);
    const int zero = s.y.ValueToPixel(0, s.dataView.ViewRect());
    EXPECT_EQ(p.At(pts[1].x, (pts[1].y + zero) / 2) == clr::clYellow, c.belowPainted);
  }
}

TEST(ScopeRender, ShadeModeDoesNotChangeALine) {
  auto render = [](TSLChannelShadeMode shade) {
    auto s = std::make_unique<FakeScope>(vcl::TSize{200, 100});
    auto& ch = s->AddChannel();
    ch.info.shadeMode = shade;
    s->SetData(ch, Sine(50, 700, 20));
    auto p = std::make_unique<Picture>(*s);
    p->Render();
    return p->bitmap.Image().copy();
  };
  const QImage zero = render(TSLChannelShadeMode::csmZero);
  EXPECT_EQ(render(TSLChannelShadeMode::csmTop), zero);
  EXPECT_EQ(render(TSLChannelShadeMode::csmBottom), zero);
}

TEST(ScopeRender, ValuesBeyondAnyScaleStayDrawable) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (auto mode : {TSLScopeChannelMode::cmLine, TSLScopeChannelMode::cmBar,
                    TSLScopeChannelMode::cmStep}) {
    FakeScope s({300, 150});
    auto& ch = s.AddChannel();
    ch.info.mode = mode;
    ch.info.width = 4;
    s.SetData(ch, {0, 1.7e308, -1.7e308, inf, -inf, nan, 200, 1e300, 0});
    Picture p(s);
    p.Render();
    for (const auto& pt : ch.cache.Points()) EXPECT_LE(pt.y, 10000000);
    // The finite sample in the middle is still where it belongs.
    const auto pts = ch.cache.Points();
    ASSERT_EQ(pts.size(), 9u);
    EXPECT_EQ(pts[6].y, s.y.ValueToPixel(200, s.dataView.ViewRect()));
  }
  // A reduced trace of nothing but NaN draws nothing and does not fail.
  FakeScope s({300, 150});
  s.HideStrips();
  auto& ch = s.AddChannel();
  s.SetData(ch, std::vector<double>(5000, nan));
  Picture p(s);
  p.Render();
  EXPECT_TRUE(ch.cache.Points().empty());
}

TEST(ScopeRender, ExplicitXValuesPlaceThePoints) {
  FakeScope s({400, 200});
  s.HideStrips();
  auto& ch = s.AddChannel();
  // X values 0 ... 100 on an axis that shows 0 ... 100.
  s.SystemX(100);
  s.SetData(ch, {0, 0, 0}, {0, 50, 100});
  Picture p(s);
  p.Render();
  const auto pts = ch.cache.Points();
  ASSERT_EQ(pts.size(), 3u);
  const TSLPixelRect dv = s.dataView.ViewRect();
  EXPECT_EQ(pts[0].x, dv.left);
  EXPECT_EQ(pts[1].x, s.x.ValueToPixel(50, dv));
  EXPECT_EQ(pts[2].x, dv.right - 1);
}

TEST(ScopeRender, PixelCacheIsReusedUntilItsInputsChange) {
  FakeScope s({400, 200});
  auto& ch = s.AddChannel();
  s.SetData(ch, Sine(8196, 800, 100));
  Picture p(s);
  p.Render();
  EXPECT_EQ(ch.cache.BuildCount(), 1);
  EXPECT_FALSE(ch.info.committed);  // making the arrays clears the flag

  p.Render();
  p.Render();
  EXPECT_EQ(ch.cache.BuildCount(), 1) << "nothing changed";

  s.size = {500, 260};
  p.Render();
  EXPECT_EQ(ch.cache.BuildCount(), 2) << "the view was resized";

  s.y.SetZoomWindow(-400, 400);
  p.Render();
  EXPECT_EQ(ch.cache.BuildCount(), 3) << "the Y view changed";

  s.SetData(ch, Sine(8196, 300, 100));
  p.Render();
  EXPECT_EQ(ch.cache.BuildCount(), 4) << "new data were committed";

  s.y.SetReversed(true);
  p.Render();
  EXPECT_EQ(ch.cache.BuildCount(), 5) << "the Y axis was turned over";
}

TEST(ScopeRender, HiddenAndEmptyChannelsDrawNothing) {
  FakeScope s({300, 150});
  s.HideStrips();
  auto& hidden = s.AddChannel("a", clr::clRed);
  hidden.info.visible = false;
  s.SetData(hidden, Sine(100, 500, 30));
  s.AddChannel("b", clr::clYellow);  // no samples
  Picture p(s);
  p.Render();
  const TSLPixelRect all{0, 0, 300, 150};
  EXPECT_EQ(p.CountInRect(all, clr::clRed), 0);
  EXPECT_EQ(p.CountInRect(all, clr::clYellow), 0);
  EXPECT_EQ(hidden.cache.BuildCount(), 0);
}

TEST(ScopeRender, TooSmallControlsDrawWithoutFailing) {
  for (vcl::TSize size : {vcl::TSize{0, 0}, vcl::TSize{1, 1}, vcl::TSize{30, 20}}) {
    FakeScope s(size);
    auto& ch = s.AddChannel();
    s.SetData(ch, Sine(10000, 500, 30));
    vcl::TBitmap bitmap(std::max(size.cx, 1), std::max(size.cy, 1));
    TSLScopeRenderer renderer;
    renderer.Render(s, bitmap.Canvas());
    const TSLPixelRect dv = s.dataView.ViewRect();
    EXPECT_LE(dv.left, std::max(dv.right, dv.left));
  }
}

TEST(ScopeRender, OutputUsesTheTargetSizeAndRestoresTheLayout) {
  FakeScope s;
  s.AddChannel();
  Picture p(s);
  p.Render();
  const TSLPixelRect onScreen = s.dataView.ViewRect();
  vcl::TBitmap page(1020, 460);
  TSLRenderOptions output;
  output.forOutput = true;
  output.targetSize = vcl::TSize{1020, 460};
  s.legend.SetVisible(true);
  p.renderer.Render(s, page.Canvas(), output);
  // The legend's symbol stands at the target's right edge.
  const int symbolColumn = 1020 - s.legend.ViewRect().Width() + 8;
  int aqua = 0;
  for (int y = 0; y < 460; ++y) aqua += page.Canvas().Pixel(symbolColumn, y) == clr::clAqua;
  EXPECT_EQ(aqua, 3);
  // The control's own layout is back for the mouse.
  EXPECT_EQ(s.dataView.ViewRect(), onScreen);
}

// --- Axis toolbars ---------------------------------------------------------------

TEST(ScopeRender, AxisToolBarsShowWhileTheMouseIsOverTheirAxis) {
  // The toolbars' frames are drawn in their border colour, which nothing
  // else of this picture uses.
  const TColor border = TColor{0x008000};
  struct Case {
    const char* name;
    std::function<void(FakeScope&)> setup;
    enum class Mouse { None, XStrip, YStrip, DataView } mouse;
    bool forOutput;
    bool x, y;  // drawn
  };
  using M = Case::Mouse;
  const auto nothing = [](FakeScope&) {};
  const Case cases[] = {
      {"no mouse", nothing, M::None, false, false, false},
      {"over the X strip", nothing, M::XStrip, false, true, false},
      {"over the Y strip", nothing, M::YStrip, false, false, true},
      {"over the data view", nothing, M::DataView, false, false, false},
      {"for output, mouse over X", nothing, M::XStrip, true, false, false},
      {"AutoHide off",
       [](FakeScope& s) {
         s.x.ToolBar()->SetAutoHide(false);
         s.y.ToolBar()->SetAutoHide(false);
       },
       M::None, false, true, true},
      {"AutoHide off, for output",
       [](FakeScope& s) { s.x.ToolBar()->SetAutoHide(false); }, M::None, true, false, false},
      {"hidden toolbar, mouse over X",
       [](FakeScope& s) { s.x.ToolBar()->SetVisible(false); }, M::XStrip, false, false, false},
      {"designing", [](FakeScope& s) { s.designing = true; }, M::None, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScope scope;
    scope.SystemX(110);
    Picture pic(scope);
    c.setup(scope);
    pic.Render();  // lays out; no mouse known yet
    const TSLPixelRect xs = scope.x.ViewRect(), ys = scope.y.ViewRect();
    const TSLPixelRect dv = scope.dataView.ViewRect();
    switch (c.mouse) {
      case M::None: scope.mouse.reset(); break;
      case M::XStrip: scope.mouse = vcl::TPoint{xs.right - 5, xs.top + 3}; break;
      case M::YStrip: scope.mouse = vcl::TPoint{ys.left + 30, ys.bottom - 3}; break;
      case M::DataView: scope.mouse = vcl::TPoint{dv.left + 10, dv.top + 10}; break;
    }
    TSLRenderOptions options;
    options.forOutput = c.forOutput;
    pic.Render(options);

    // Where the toolbars go: the bottom X strip's toolbar at the data
    // view's left, 3 pixels above the strip's bottom; the left Y strip's
    // 3 pixels into the strip, at the data view's top.
    const TSLPixelRect xBar = scope.x.ToolBar()->BoundsRect();
    const TSLPixelRect yBar = scope.y.ToolBar()->BoundsRect();
    EXPECT_EQ(xBar, (TSLPixelRect{dv.left, xs.bottom - 19, dv.left + 68, xs.bottom - 1}));
    EXPECT_EQ(yBar, (TSLPixelRect{ys.left + 3, dv.top, ys.left + 20, dv.top + 69}));
    EXPECT_EQ(pic.CountInRect(xBar, border) > 0, c.x);
    EXPECT_EQ(pic.CountInRect(yBar, border) > 0, c.y);
  }
}

TEST(ScopeRender, AxisToolBarButtonsShowTheirState) {
  FakeScope scope;
  scope.SystemX(110);
  Picture pic(scope);
  pic.Render();
  TSLAxisToolBar& bar = *scope.x.ToolBar();
  const TSLPixelRect zoomIn = bar.ButtonRect(TSLAxisToolBar::kZoomIn);
  const TSLPixelRect zoomOff = bar.ButtonRect(TSLAxisToolBar::kZoomOff);
  const TSLPixelRect zoomOut = bar.ButtonRect(TSLAxisToolBar::kZoomOut);
  scope.mouse = vcl::TPoint{(zoomIn.left + zoomIn.right) / 2, (zoomIn.top + zoomIn.bottom) / 2};
  pic.Render();
  // ZoomIn under the mouse in the mouse-over colours, ZoomOut in the
  // normal ones, ZoomOff (nothing zoomed) in the disabled colour without
  // any glyph colour.
  EXPECT_GT(pic.CountInRect(zoomIn, bar.MouseOverBorderColor()), 0);
  EXPECT_GT(pic.CountInRect(zoomIn, bar.MouseOverButtonColor()), 0);
  EXPECT_GT(pic.CountInRect(zoomOut, bar.BorderColor()), 0);
  EXPECT_GT(pic.CountInRect(zoomOut, bar.GlyphColor()), 0);
  EXPECT_EQ(pic.CountInRect(zoomOff, bar.GlyphColor()), 0);
  EXPECT_GT(pic.CountInRect(zoomOff, bar.DisabledColor()), 0);
  EXPECT_TRUE(bar.DrawnHovered());

  // Zoomed, ZoomOff is drawn enabled at the next picture.
  scope.x.SetZoomWindow(20, 40);
  pic.Render();
  EXPECT_GT(pic.CountInRect(zoomOff, bar.GlyphColor()), 0);
}

}  // namespace
