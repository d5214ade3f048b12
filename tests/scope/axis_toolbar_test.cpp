// The toolbar mechanism (layout, hover, clicks) and the axis toolbars'
// buttons, driven through the same widget-free calls the display's mouse
// code makes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QEventLoop>
#include <QTimer>

#include "axis_test_support.h"
#include "platform/vcl/Bitmap.h"
#include "scope/SLAxisToolBar.h"
#include "scope/SLToolBar.h"

namespace {

using vcl::TColor;
using vcl::TPoint;
using Bar = TSLAxisToolBar;

// A toolbar of n buttons over the given number of rows; each records its
// clicks.
class RowBar : public TSLBasicDisplayToolBar {
 public:
  RowBar(int buttons, int rows) : rows_(rows) {
    for (int i = 0; i < buttons; ++i) {
      published_.push_back(std::make_unique<TSLDisplayToolBarButton>());
    }
    for (int i = 0; i < buttons; ++i) {
      AddButton(i % kSLButtonGlyphCount, published_[i].get(), [this, i] { clicks.push_back(i); });
    }
  }
  int Rows() const override { return rows_; }
  TSLDisplayToolBarButton& Published(int i) { return *published_.at(i); }

  std::vector<int> clicks;

 private:
  int rows_;
  std::vector<std::unique_ptr<TSLDisplayToolBarButton>> published_;
};

TPoint Centre(const TSLPixelRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST(ToolBarLayout, SizeAndButtonPlacesByRows) {
  struct Case {
    const char* name;
    int buttons, rows;
    vcl::TSize size;
    TPoint last;  // the last button's offset from the origin
  };
  const Case cases[] = {
      {"one row of four (a horizontal axis)", 4, 1, {68, 18}, {51, 0}},
      {"four rows of one (a vertical axis)", 4, 4, {17, 69}, {0, 51}},
      {"two rows of six (the display)", 12, 2, {102, 35}, {85, 17}},
      {"an odd count keeps two rows", 11, 2, {102, 35}, {68, 17}},
      {"fewer buttons than rows", 2, 4, {17, 35}, {0, 17}},
      {"one button, four rows", 1, 4, {17, 18}, {0, 0}},
      {"no rows count as one", 3, 0, {51, 18}, {34, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowBar bar(c.buttons, c.rows);
    bar.SetOrigin({100, 50});
    EXPECT_EQ(bar.Size(), c.size);
    EXPECT_EQ(bar.BoundsRect(), (TSLPixelRect{100, 50, 100 + c.size.cx, 50 + c.size.cy}));
    const TSLPixelRect last = bar.ButtonRect(c.buttons - 1);
    EXPECT_EQ(last, (TSLPixelRect{100 + c.last.x, 50 + c.last.y, 116 + c.last.x, 66 + c.last.y}));
    // Every button lies inside the toolbar, and is found at its centre.
    for (int i = 0; i < c.buttons; ++i) {
      const TSLPixelRect r = bar.ButtonRect(i);
      EXPECT_TRUE(bar.Contains({r.left, r.top}) && bar.Contains({r.right - 1, r.bottom - 1}));
      EXPECT_EQ(bar.ButtonAt(Centre(r)), i);
    }
  }
  RowBar empty(0, 2);
  EXPECT_EQ(empty.Size(), (vcl::TSize{0, 0}));
  EXPECT_FALSE(empty.Contains(empty.Origin()));
  EXPECT_EQ(empty.ButtonRect(0), TSLPixelRect{});
}

TEST(ToolBarLayout, HiddenButtons) {
  RowBar bar(4, 1);
  // Hidden by the toolbar itself: the toolbar shrinks and closes up.
  bar.Button(1).visible = false;
  EXPECT_EQ(bar.Size(), (vcl::TSize{51, 18}));
  EXPECT_EQ(bar.ButtonRect(1), TSLPixelRect{});
  EXPECT_EQ(bar.ButtonRect(2).left, 17);
  // Hidden by the window: the size still counts it, later buttons close up.
  bar.Button(1).visible = true;
  bar.Published(1).SetVisible(false);
  EXPECT_EQ(bar.Size(), (vcl::TSize{68, 18}));
  EXPECT_EQ(bar.ButtonRect(2).left, 17);
  EXPECT_EQ(bar.ButtonAt({20, 5}), 2);
  EXPECT_EQ(bar.ButtonAt({16, 5}), -1) << "the spacing column belongs to no button";
}

TEST(ToolBarLayout, AxisToolBarsSitAtTheDataViewsCorner) {
  using A = TSLViewAlign;
  const TSLPixelRect dv{50, 40, 430, 200};
  struct Case {
    const char* name;
    bool xAxis;
    A align;
    TSLPixelRect strip;
    TSLPixelRect expected;
  };
  const Case cases[] = {
      {"bottom X axis", true, A::vaBottom, {50, 200, 430, 230}, {50, 211, 118, 229}},
      {"top X axis", true, A::vaTop, {50, 0, 430, 40}, {50, 3, 118, 21}},
      {"left Y axis", false, A::vaLeft, {0, 40, 50, 200}, {3, 40, 20, 109}},
      {"right Y axis", false, A::vaRight, {430, 40, 480, 200}, {461, 40, 478, 109}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AxesFixture f;
    TSLDisplayAxis& axis = c.xAxis ? static_cast<TSLDisplayAxis&>(f.x) : f.y;
    axis.SetAlign(c.align);
    axis.ToolBar()->Place(c.strip, dv);
    EXPECT_EQ(axis.ToolBar()->BoundsRect(), c.expected);
    axis.ToolBar()->UpdateButtons();
    EXPECT_EQ(axis.ToolBar()->Button(Bar::kZoomOneDir).glyph,
              c.xAxis ? sbgZoomXOnly : sbgZoomYOnly);
  }
}

TEST(ToolBarHover, RectangleIsFrozenWhileTheMouseIsOverIt) {
  RowBar bar(4, 1);
  bar.SetOrigin({100, 50});
  const TPoint over{105, 55};

  TSLToolBarMouseResult r = bar.Move(over);
  EXPECT_TRUE(r.wantsCursor);
  EXPECT_TRUE(bar.Hovered());
  // The owner lays out again (or a button goes) while the mouse is over
  // the toolbar: it stays where the mouse found it.
  bar.SetOrigin({300, 50});
  bar.Button(0).visible = false;
  EXPECT_EQ(bar.BoundsRect(), (TSLPixelRect{100, 50, 168, 68}));
  EXPECT_EQ(bar.ButtonAt(over), 1) << "the buttons are placed from the frozen corner";
  r = bar.Move({160, 60});  // inside the frozen rectangle only
  EXPECT_TRUE(r.wantsCursor);
  EXPECT_FALSE(r.restoreCursor);

  r = bar.Move({50, 200});
  EXPECT_TRUE(r.restoreCursor);
  EXPECT_FALSE(r.wantsCursor);
  EXPECT_FALSE(bar.Hovered());
  EXPECT_EQ(bar.BoundsRect(), (TSLPixelRect{300, 50, 351, 68}));
  // Leaving twice, or the control, changes nothing more.
  EXPECT_FALSE(bar.Leave().restoreCursor);
  // A hidden toolbar is never entered.
  bar.SetVisible(false);
  EXPECT_FALSE(bar.Move({305, 55}).wantsCursor);
  EXPECT_FALSE(bar.Hovered());
}

// An X axis over 0 ... 110 with its toolbar at (0, 0).
struct ToolBarFixture {
  ToolBarFixture() {
    f.SystemX(110);
    f.Commit(111);
    bar().SetOrigin({0, 0});
    f.y.ToolBar()->SetOrigin({0, 100});
  }
  Bar& bar() { return *f.x.ToolBar(); }
  TPoint At(int index) { return Centre(bar().ButtonRect(index)); }
  bool Press(int index, bool left = true) {
    bool handled = false;
    bar().Press(At(index), left, handled);
    return handled;
  }
  AxesFixture f;
};

TEST(AxisToolBarClicks, OnClickCanTakeThePressOver) {
  ToolBarFixture t;
  int calls = 0, invalidationsSeen = 0;
  vcl::TObject* sender = nullptr;
  TSLDisplayToolBarButton* zoomIn = t.bar().Buttons()->ZoomIn();
  // As the main window's handlers do: step something else and set Handled.
  zoomIn->OnClick.Bind([&](vcl::TObject* s, bool& handled) {
    ++calls;
    sender = s;
    invalidationsSeen = t.f.host.invalidations;
    handled = true;
  });
  const int before = t.f.host.invalidations;
  EXPECT_TRUE(t.Press(Bar::kZoomIn));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sender, zoomIn);
  EXPECT_GT(invalidationsSeen, before) << "the picture is marked stale before OnClick";
  EXPECT_FALSE(t.f.x.IsZoomed()) << "the handler took it over";
  EXPECT_TRUE(t.f.host.saves.empty());
  EXPECT_TRUE(t.f.host.notifications.empty());

  // A handler that leaves Handled alone lets the axis zoom.
  zoomIn->OnClick.Bind([&](vcl::TObject*, bool&) { ++calls; });
  EXPECT_TRUE(t.Press(Bar::kZoomIn));
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(t.f.x.IsZoomed());
  // Acting on the press: a release anywhere changes nothing.
  t.bar().Release();
  EXPECT_TRUE(t.f.x.IsZoomed());
}

TEST(AxisToolBarClicks, DefaultActions) {
  struct Case {
    const char* name;
    bool xAxis;
    bool zoomedFirst;  // to the window [40, 60]
    int button;
    bool zoomed;
    double factor;  // of the visible span about its centre; 0: not checked
    std::vector<int> saves, notifications;
    int zoomMode;
  };
  const Case cases[] = {
      {"ZoomIn halves the view", true, false, Bar::kZoomIn, true, 0.5, {0}, {3}, 0},
      {"ZoomOut doubles it", true, true, Bar::kZoomOut, true, 2.0, {0}, {3}, 0},
      {"ZoomIn on Y", false, false, Bar::kZoomIn, true, 0.5, {0}, {3}, 0},
      {"ZoomOff clears without a notification", true, true, Bar::kZoomOff, false, 0, {0}, {}, 0},
      {"ZoomOneDir on X zooms X only", true, false, Bar::kZoomOneDir, false, 0, {}, {}, 1},
      {"ZoomOneDir on Y zooms Y only", false, false, Bar::kZoomOneDir, false, 0, {}, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolBarFixture t;
    TSLDisplayAxis& axis = c.xAxis ? static_cast<TSLDisplayAxis&>(t.f.x) : t.f.y;
    if (c.zoomedFirst) axis.SetZoomWindow(40, 60);
    const TSLAxisRanges before = axis.Ranges();
    Bar& bar = *axis.ToolBar();
    bool handled = false;
    bar.Press(Centre(bar.ButtonRect(c.button)), true, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(axis.IsZoomed(), c.zoomed);
    if (c.factor != 0) {
      const TSLAxisRanges after = axis.Ranges();
      const double span = before.viewLabelMax - before.viewLabelMin;
      EXPECT_NEAR(after.viewLabelMax - after.viewLabelMin, span * c.factor, 1e-9 * span);
      EXPECT_NEAR(after.viewLabelMax + after.viewLabelMin,
                  before.viewLabelMax + before.viewLabelMin, 1e-9 * span);
    }
    EXPECT_EQ(t.f.host.saves, c.saves);
    EXPECT_EQ(t.f.host.notifications, c.notifications);
    EXPECT_EQ(t.f.host.zoomMode, c.zoomMode);
    EXPECT_FALSE(bar.Button(c.button).pressed);
  }
}

TEST(AxisToolBarClicks, PressesThatClickNothing) {
  // Each press aims at ZoomOff (at 42, 8) of a zoomed axis unless it says
  // otherwise; none of them may reach an action.
  struct Case {
    const char* name;
    std::function<void(ToolBarFixture&)> setup;
    TPoint point{42, 8};
    bool left = true;
    bool handledBefore = false;
  };
  const auto nothing = [](ToolBarFixture&) {};
  const Case cases[] = {
      {"right button", nothing, {42, 8}, false},
      {"already handled", nothing, {42, 8}, true, true},
      {"disabled button", [](ToolBarFixture& t) { t.f.x.ClearZoom(); }},
      {"between two buttons", nothing, {16, 5}},
      {"hidden toolbar", [](ToolBarFixture& t) { t.bar().SetVisible(false); }},
      {"hidden axis", [](ToolBarFixture& t) { t.f.x.SetVisible(false); }},
      // ZoomOff hidden by the window: ZoomOneDir moves into its place and
      // the last place stays empty.
      {"empty place of a hidden button",
       [](ToolBarFixture& t) { t.bar().Buttons()->ZoomOff()->SetVisible(false); }, {59, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolBarFixture t;
    t.f.x.SetZoomWindow(40, 60);
    c.setup(t);
    const bool zoomed = t.f.x.IsZoomed();
    bool handled = c.handledBefore;
    t.bar().Press(c.point, c.left, handled);
    EXPECT_EQ(handled, c.handledBefore);
    EXPECT_TRUE(t.f.host.saves.empty());
    EXPECT_EQ(t.f.host.zoomMode, 0);
    EXPECT_EQ(t.f.x.IsZoomed(), zoomed);
  }
}

TEST(AxisToolBarState, EnabledFlagsFollowTheAxis) {
  ToolBarFixture t;
  Bar& bar = t.bar();
  bar.UpdateButtons();
  EXPECT_TRUE(bar.Button(Bar::kZoomIn).enabled);
  EXPECT_FALSE(bar.Button(Bar::kZoomOff).enabled) << "nothing to clear";
  EXPECT_TRUE(bar.Button(Bar::kZoomOneDir).enabled);

  // Zoom in until the axis's smallest span stops it.
  int steps = 0;
  while (t.f.x.CanZoomIn() && steps < 200) {
    EXPECT_TRUE(t.Press(Bar::kZoomIn));
    ++steps;
  }
  ASSERT_LT(steps, 200) << "zooming in must come to an end";
  bar.UpdateButtons();
  EXPECT_FALSE(bar.Button(Bar::kZoomIn).enabled);
  EXPECT_TRUE(bar.Button(Bar::kZoomOut).enabled);
  EXPECT_TRUE(bar.Button(Bar::kZoomOff).enabled);
  EXPECT_FALSE(t.Press(Bar::kZoomIn)) << "a disabled button takes no press";

  // The display's zoom mode: X's button is off while X-only zoom is on,
  // Y's stays on.
  t.f.host.zoomMode = Bar::kZoomXAxis;
  bar.UpdateButtons();
  t.f.y.ToolBar()->UpdateButtons();
  EXPECT_FALSE(bar.Button(Bar::kZoomOneDir).enabled);
  EXPECT_TRUE(t.f.y.ToolBar()->Button(Bar::kZoomOneDir).enabled);
}

// A render of the toolbar alone, for its look at one moment.
struct BarPicture {
  explicit BarPicture(TSLBasicDisplayToolBar& b) : bar(b), bitmap(80, 30) {}
  void Draw(TPoint mouse) {
    bitmap.Canvas().Brush().SetColor(vcl::colors::clBlack);
    bitmap.Canvas().FillRect(vcl::Rect(0, 0, 80, 30));
    bar.Draw(bitmap.Canvas(), mouse, vcl::colors::clBlack);
  }
  TColor At(TPoint p) { return bitmap.Canvas().Pixel(p.x, p.y); }
  TSLBasicDisplayToolBar& bar;
  vcl::TBitmap bitmap;
};

TEST(AxisToolBarClicks, PressedMarkDoesNotOutliveAModalAction) {
  ToolBarFixture t;
  Bar& bar = t.bar();
  BarPicture picture(bar);
  const TSLPixelRect zoomIn = bar.ButtonRect(Bar::kZoomIn);
  const TPoint background{zoomIn.left + 14, zoomIn.top + 2};  // black in the glyph
  const TPoint frame{zoomIn.left + 8, zoomIn.top};             // grey in the glyph
  int calls = 0;
  bool pressedDuring = false, nestedHandled = false;
  TColor backgroundDuring, frameDuring;
  bar.Buttons()->ZoomIn()->OnClick.Bind([&](vcl::TObject*, bool& handled) {
    ++calls;
    pressedDuring = bar.Button(Bar::kZoomIn).pressed;
    // What a modal dialog does: an event loop of its own, which takes the
    // mouse release and never hands it to the toolbar. A press that comes
    // through it is not a second click of the same toolbar.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
      bool h = false;
      bar.Press(t.At(Bar::kZoomIn), true, h);
      nestedHandled = h;
      picture.Draw(Centre(zoomIn));
      backgroundDuring = picture.At(background);
      frameDuring = picture.At(frame);
      loop.quit();
    });
    loop.exec();
    handled = true;
  });

  EXPECT_TRUE(t.Press(Bar::kZoomIn));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(pressedDuring);
  EXPECT_FALSE(nestedHandled);
  EXPECT_EQ(backgroundDuring, bar.MouseDownButtonColor()) << "drawn down while the dialog runs";
  EXPECT_EQ(frameDuring, bar.MouseDownBorderColor());
  // No release ever came, yet the button is up again and looks it.
  EXPECT_FALSE(bar.Button(Bar::kZoomIn).pressed);
  picture.Draw(Centre(zoomIn));
  EXPECT_EQ(picture.At(background), bar.MouseOverButtonColor());
  EXPECT_EQ(picture.At(frame), bar.MouseOverBorderColor());
  // And the next press is a click again.
  EXPECT_TRUE(t.Press(Bar::kZoomIn));
  EXPECT_EQ(calls, 2);
}

TEST(AxisToolBarClicks, AThrowingHandlerLeavesTheToolBarUsable) {
  ToolBarFixture t;
  Bar& bar = t.bar();
  bar.Buttons()->ZoomIn()->OnClick.Bind(
      [](vcl::TObject*, bool&) { throw std::runtime_error("handler failed"); });
  bool handled = false;
  EXPECT_THROW(bar.Press(t.At(Bar::kZoomIn), true, handled), std::runtime_error);
  EXPECT_FALSE(bar.Button(Bar::kZoomIn).pressed);
  bar.Buttons()->ZoomIn()->OnClick.Clear();
  EXPECT_TRUE(t.Press(Bar::kZoomIn));
  EXPECT_TRUE(t.f.x.IsZoomed());
}

TEST(AxisToolBarState, ColourChangesRepaintAndRecolourOnce) {
  ToolBarFixture t;
  Bar& bar = t.bar();
  BarPicture picture(bar);
  picture.Draw(TSLBasicDisplayToolBar::kNoMouse);
  const int builds = bar.Images().BuildCount();
  picture.Draw(TSLBasicDisplayToolBar::kNoMouse);
  EXPECT_EQ(bar.Images().BuildCount(), builds) << "drawing alone colours nothing";

  const int invalidations = t.f.host.invalidations;
  bar.SetBorderColor(vcl::colors::clRed);
  bar.SetBorderColor(vcl::colors::clRed);
  EXPECT_EQ(t.f.host.invalidations, invalidations + 1) << "one repaint per change";
  picture.Draw(TSLBasicDisplayToolBar::kNoMouse);
  picture.Draw(TSLBasicDisplayToolBar::kNoMouse);
  EXPECT_EQ(bar.Images().BuildCount(), builds + 1);
  const TSLPixelRect zoomIn = bar.ButtonRect(Bar::kZoomIn);
  EXPECT_EQ(picture.At({zoomIn.left + 8, zoomIn.top}), vcl::colors::clRed);
  // The disabled ZoomOff button keeps the disabled colour for its frame.
  const TSLPixelRect zoomOff = bar.ButtonRect(Bar::kZoomOff);
  EXPECT_EQ(picture.At({zoomOff.left + 8, zoomOff.top}), bar.DisabledColor());
}

}  // namespace
