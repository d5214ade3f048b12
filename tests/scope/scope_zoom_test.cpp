// The scope's zoom commands and gesture entry points on a real scope fed
// by a real pin: 112 samples give the X view [0, 111], the fixed Y range
// [-1000, 1000], and the data view is (50, 50, 450, 250).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>

#include <climits>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "dataflow/OWOperations.h"
#include "dataflow/SLOWPins.h"
#include "dataflow/SLRealBuffer.h"
#include "platform/mainthread.h"
#include "platform/vcl/Streaming.h"
#include "scope/SLScope.h"
#include "scope/SLScopeProperties.h"
#include "scope/SLHitTest.h"
#include "scope/ScopeClasses.h"
#include "tests/support/PinHarness.h"

namespace {

using namespace std::chrono_literals;
using ScopePtr = std::unique_ptr<TSLScope, vcl::ComponentDeleter>;

const TSLPixelRect kView{50, 50, 450, 250};
constexpr double kTol = 1e-9;

struct Note {
  TSLZoomOperation operation;
  TSLRealRanges ranges;
};

class ScopeZoom : public ::testing::Test {
 protected:
  void SetUp() override {
    mainthread::Install(&hook);
    notes.clear();
    scope.reset(new TSLScope(nullptr));
    scope->YAxis()->AutoScaling()->SetEnabled(false);
    ASSERT_TRUE(source.pin->Connect(scope->Channels()->Items(0)->InputPin()));
    source.pin->Notify(MakePtr<TOWStartSampleRateOperation>(11025.0));
    Send(0);
    Tick();
    scope->OnZoomChanged.Bind(
        [this](vcl::TObject* sender, TSLZoomOperation operation, const TSLRealRanges& ranges) {
          EXPECT_EQ(sender, static_cast<vcl::TObject*>(scope.get()));
          notes.push_back({operation, ranges});
        });
    ASSERT_NEAR(XView().low, 0, kTol);
    ASSERT_NEAR(XView().high, 111, kTol);
  }
  void TearDown() override {
    source.pin->Disconnect();
    scope.reset();
    mainthread::Install(nullptr);
  }
  // 112 samples counting up from `from`.
  void Send(double from) {
    std::vector<double> v(112);
    std::iota(v.begin(), v.end(), from);
    source.pin->SendBuffer(ISLRealBuffer(new TSLRealBuffer(v.data(), v.size())));
  }
  void Tick() { hook.AdvanceTime(100ms); }
  double FirstShown() {
    const ISLRealBuffer y = scope->Channels()->Items(0)->DisplayData().y;
    return y != nullptr && y->Count() > 0 ? y->Read()[0] : std::nan("");
  }
  TSLZoomRange XView() {
    const TSLAxisRanges r = scope->XAxis()->Ranges();
    return {r.viewMin, r.viewMax};
  }
  TSLZoomRange YView() {
    const TSLAxisRanges r = scope->YAxis()->Ranges();
    return {r.viewMin, r.viewMax};
  }
  void ExpectWindows(double xLow, double xHigh, double yLow, double yHigh) {
    EXPECT_NEAR(scope->XAxis()->ZoomLow(), xLow, kTol);
    EXPECT_NEAR(scope->XAxis()->ZoomHigh(), xHigh, kTol);
    EXPECT_NEAR(scope->YAxis()->ZoomLow(), yLow, kTol);
    EXPECT_NEAR(scope->YAxis()->ZoomHigh(), yHigh, kTol);
  }
  std::vector<TSLZoomOperation> Operations() const {
    std::vector<TSLZoomOperation> out;
    for (const Note& n : notes) out.push_back(n.operation);
    return out;
  }

  mainthread::QueueHook hook;
  harness::LooseSource<TSLOWRealSourcePin> source;
  ScopePtr scope;
  std::vector<Note> notes;
};

using Op = TSLZoomOperation;

TEST_F(ScopeZoom, RectangleZoomsHoldsAndNotifiesTwice) {
  scope->RectangleZoom({150, 60}, {250, 120}, kView);
  ExpectWindows(27.75, 55.7775, 280, 900);
  EXPECT_TRUE(scope->XAxis()->IsZoomed());
  EXPECT_TRUE(scope->YAxis()->IsZoomed());
  EXPECT_TRUE(scope->IsZoomed());
  EXPECT_TRUE(scope->CanZoomPrevious());
  EXPECT_EQ(Operations(), (std::vector<Op>{Op::zoZoom, Op::zoZoom}));
  const TSLRealRanges& r = notes.back().ranges;
  EXPECT_NEAR(r.XLow, 27.75, kTol);
  EXPECT_NEAR(r.YLow, 280, kTol);
  EXPECT_NEAR(r.XHigh, 55.7775, kTol);
  EXPECT_NEAR(r.YHigh, 900, kTol);

  // HoldOnZoom froze the picture; leaving hold shows what arrived at once.
  EXPECT_TRUE(scope->Hold());
  Send(500);
  Tick();
  EXPECT_EQ(FirstShown(), 0);
  scope->SetHoldState(false);
  EXPECT_EQ(FirstShown(), 500);
}

TEST_F(ScopeZoom, WithoutHoldOnZoomTheDataKeepComing) {
  scope->Zooming()->SetHoldOnZoom(false);
  scope->RectangleZoom({150, 60}, {250, 120}, kView);
  EXPECT_FALSE(scope->Hold());
  Send(500);
  Tick();
  EXPECT_EQ(FirstShown(), 500);
}

TEST_F(ScopeZoom, ShortDragsAreClicks) {
  struct Case {
    const char* name;
    vcl::TPoint release;
    bool zooms;
  };
  const Case cases[] = {
      {"4 pixels both ways", {154, 64}, false},
      {"4 pixels back", {146, 56}, false},
      {"5 pixels across", {155, 60}, true},
      {"5 pixels down", {150, 65}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    scope->RectangleZoom({150, 60}, c.release, kView);
    EXPECT_EQ(scope->IsZoomed(), c.zooms);
    EXPECT_EQ(scope->Hold(), c.zooms);
    EXPECT_EQ(scope->CanZoomPrevious(), c.zooms);
    EXPECT_EQ(notes.size(), c.zooms ? 2u : 0u);
  }
}

TEST_F(ScopeZoom, ModeLeavesOneAxisAtItsViewButZoomed) {
  scope->Zooming()->SetMode(TSLDisplayZoomMode::zmXAxis);
  scope->RectangleZoom({150, 60}, {250, 120}, kView);
  ExpectWindows(27.75, 55.7775, -1000, 1000);
  EXPECT_TRUE(scope->YAxis()->IsZoomed());

  scope->ZoomReset();
  scope->Zooming()->SetMode(TSLDisplayZoomMode::zmYAxis);
  scope->RectangleZoom({150, 60}, {250, 120}, kView);
  ExpectWindows(0, 111, 280, 900);
  EXPECT_TRUE(scope->XAxis()->IsZoomed());
}

TEST_F(ScopeZoom, AnXOnlyZoomStopsYAutoScalingUntilReset) {
  scope->Zooming()->SetHoldOnZoom(false);
  scope->YAxis()->AutoScaling()->SetEnabled(true);
  Send(0);
  Tick();
  const TSLZoomRange before = YView();
  scope->Zooming()->SetMode(TSLDisplayZoomMode::zmXAxis);
  scope->RectangleZoom({150, 60}, {250, 120}, kView);
  Send(5000);
  Tick();
  EXPECT_EQ(FirstShown(), 5000);
  EXPECT_EQ(YView(), before);
  scope->ZoomReset();
  EXPECT_GT(YView().high, 5000);
}

TEST_F(ScopeZoom, WheelStepsAboutThePoint) {
  struct Case {
    const char* name;
    vcl::TPoint at;
    bool down;
    TSLZoomRange window, view;
  };
  const Case cases[] = {
      {"up at the centre", {250, 150}, false, {5.55, 105.45}, {5.55, 105.45}},
      {"up at the left edge", {50, 150}, false, {0, 99.9}, {0, 99.9}},
      // The view shows only the full range of a window that reaches past it.
      {"down at the centre", {250, 150}, true, {-5.55, 116.55}, {0, 111}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    scope->WheelAt(c.at, c.down, kView);
    EXPECT_NEAR(scope->XAxis()->ZoomLow(), c.window.low, kTol);
    EXPECT_NEAR(scope->XAxis()->ZoomHigh(), c.window.high, kTol);
    EXPECT_NEAR(XView().low, c.view.low, kTol);
    EXPECT_NEAR(XView().high, c.view.high, kTol);
    EXPECT_EQ(Operations(), std::vector<Op>{Op::zoMouseWheel});
    EXPECT_FALSE(scope->Hold());
  }
  // Outside the data view, or with the wheel switched off, nothing zooms.
  TearDown();
  SetUp();
  scope->WheelAt({460, 150}, false, kView);
  scope->Zooming()->SetMouseWheelEnabled(false);
  scope->WheelAt({250, 150}, false, kView);
  scope->AxisWheel(*scope->XAxis(), {250, 300}, false, kView);
  EXPECT_FALSE(scope->IsZoomed());
  EXPECT_TRUE(notes.empty());
}

TEST_F(ScopeZoom, WheelOverAnAxisZoomsThatAxisOnly) {
  scope->AxisWheel(*scope->XAxis(), {50, 300}, false, kView);
  EXPECT_NEAR(scope->XAxis()->ZoomLow(), 0, kTol);
  EXPECT_NEAR(scope->XAxis()->ZoomHigh(), 99.9, kTol);
  EXPECT_FALSE(scope->YAxis()->IsZoomed());
  scope->AxisWheel(*scope->YAxis(), {20, 50}, false, kView);
  EXPECT_NEAR(scope->YAxis()->ZoomLow(), -800, kTol);
  EXPECT_NEAR(scope->YAxis()->ZoomHigh(), 1000, kTol);
  EXPECT_EQ(Operations(), (std::vector<Op>{Op::zoMouseWheel, Op::zoMouseWheel}));
  // Both steps were one wheel run: one undo returns to the start.
  scope->ZoomPrevious();
  EXPECT_FALSE(scope->IsZoomed());
}

TEST_F(ScopeZoom, FiveWheelStepsAreUndoneAtOnce) {
  const TSLAxisZoomList before = scope->CaptureZoomState();
  const vcl::TPoint points[] = {{250, 150}, {100, 80}, {400, 200}, {250, 150}, {60, 240}};
  for (const vcl::TPoint& p : points) scope->WheelAt(p, false, kView);
  const TSLAxisZoomList after = scope->CaptureZoomState();
  EXPECT_FALSE(after == before);
  scope->ZoomPrevious();
  EXPECT_TRUE(scope->CaptureZoomState() == before);
  EXPECT_FALSE(scope->IsZoomed());
  EXPECT_EQ(notes.back().operation, Op::zoUndo);
  EXPECT_FALSE(scope->CanZoomPrevious());
  scope->ZoomNext();
  EXPECT_TRUE(scope->CaptureZoomState() == after);
  EXPECT_EQ(notes.back().operation, Op::zoRedo);
}

TEST_F(ScopeZoom, UndoWithNothingSavedChangesNothing) {
  scope->ZoomPrevious();
  EXPECT_FALSE(scope->IsZoomed());
  EXPECT_TRUE(notes.empty());
  EXPECT_TRUE(scope->CanZoomNext());
}

TEST_F(ScopeZoom, ResetNotifiesZoomOffAndCanBeUndone) {
  scope->Zooming()->SetHoldOnZoom(false);
  scope->RectangleZoom({150, 60}, {250, 120}, kView);
  notes.clear();
  scope->ZoomReset();
  EXPECT_FALSE(scope->IsZoomed());
  EXPECT_EQ(Operations(), std::vector<Op>{Op::zoZoomOff});
  scope->ZoomPrevious();
  ExpectWindows(27.75, 55.7775, 280, 900);
  EXPECT_TRUE(scope->IsZoomed());
  // ZoomOff alone clears without saving or notifying.
  notes.clear();
  scope->ZoomOff();
  EXPECT_FALSE(scope->IsZoomed());
  EXPECT_TRUE(notes.empty());
}

TEST_F(ScopeZoom, ZoomByFactorAndRectangleCommands) {
  scope->ZoomByFactor(0.5);
  EXPECT_NEAR(XView().low, 27.75, kTol);
  EXPECT_NEAR(XView().high, 83.25, kTol);
  EXPECT_NEAR(YView().low, -500, kTol);
  EXPECT_NEAR(YView().high, 500, kTol);
  EXPECT_EQ(Operations(), std::vector<Op>{Op::zoZoom});
  EXPECT_TRUE(scope->CanZoomPrevious());
  EXPECT_FALSE(scope->Hold());

  // In label values: with X in time, 0 ... 5 ms is the first 56 samples or so.
  scope->ZoomReset();
  scope->XAxis()->SetTicksMode(TSLDisplayAxisTicksMode::atmTime);
  const double lastTime = scope->XAxis()->Ranges().labelMax;
  scope->ZoomToRectangle(0, lastTime / 2, -10, 10);
  EXPECT_NEAR(XView().low, 0, kTol);
  EXPECT_NEAR(XView().high, 55.5, kTol);
  EXPECT_NEAR(YView().high, 10, kTol);
  EXPECT_TRUE(scope->Hold());
  scope->ZoomToRectanglePositions(false, 10, 20, -1, 1);
  EXPECT_NEAR(XView().low, 10, kTol);
  EXPECT_NEAR(XView().high, 20, kTol);
}

TEST_F(ScopeZoom, PanFollowsTheMouseAndNotifiesOnRelease) {
  scope->ZoomToRange(false, 20, 59.9, -99.5, 99.5);
  scope->BeginPan();
  scope->PanBy({200, 100}, {210, 110}, kView);
  ExpectWindows(19, 58.9, -89.5, 109.5);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(scope->ZoomHistory().UndoList().Count(), 1u);
  EXPECT_FALSE(scope->Hold());
  // X stops at the start of its full range; Y goes on past its own.
  for (int i = 0; i < 5; ++i) scope->PanBy({0, 0}, {450, 250}, kView);
  EXPECT_NEAR(XView().low, 0, kTol);
  EXPECT_NEAR(XView().high, 39.9, kTol);
  EXPECT_NEAR(YView().high, 109.5 + 5 * 250, 1e-6);
  EXPECT_EQ(scope->ZoomHistory().UndoList().Count(), 1u);  // saved on the first move only
  scope->EndPan();
  EXPECT_EQ(Operations(), std::vector<Op>{Op::zoZoom});
  scope->EndPan();  // nothing panned since
  EXPECT_EQ(notes.size(), 1u);

  // The first move of the next drag saves again, and holds with HoldOnPan.
  scope->Zooming()->SetHoldOnPan(true);
  scope->BeginPan();
  scope->PanBy({200, 100}, {201, 100}, kView);
  EXPECT_TRUE(scope->Hold());
  EXPECT_EQ(scope->ZoomHistory().UndoList().Count(), 2u);
}

TEST_F(ScopeZoom, PanningYNeverReachesInfinity) {
  scope->ZoomToRange(false, 20, 59.9, 1e308, 1.7e308);
  scope->BeginPan();
  for (int i = 0; i < 3; ++i) scope->PanBy({200, 0}, {201, 249}, kView);
  EXPECT_TRUE(std::isfinite(scope->YAxis()->ZoomLow()));
  EXPECT_TRUE(std::isfinite(scope->YAxis()->ZoomHigh()));
  EXPECT_DOUBLE_EQ(scope->YAxis()->ZoomHigh(), 1.7e308);
  EXPECT_LT(scope->XAxis()->ZoomLow(), 20);  // X still moved
}

TEST_F(ScopeZoom, DraggingAnAxisPansItWhileZoomed) {
  // Not zoomed: nothing.
  scope->AxisDragStart(*scope->XAxis(), {200, 300});
  scope->AxisDragMove({300, 300}, kView);
  EXPECT_FALSE(scope->IsZoomed());
  EXPECT_TRUE(notes.empty());
  scope->AxisDragEnd();

  scope->ZoomToRange(false, 20, 59.9, -99.5, 99.5);
  scope->AxisDragStart(*scope->XAxis(), {200, 300});
  scope->AxisDragMove({210, 300}, kView);
  EXPECT_NEAR(scope->XAxis()->ZoomLow(), 19, kTol);
  scope->AxisDragMove({450, 300}, kView);  // measured from the press, stopped at 0
  EXPECT_NEAR(scope->XAxis()->ZoomLow(), 0, kTol);
  EXPECT_NEAR(scope->XAxis()->ZoomHigh(), 39.9, kTol);
  scope->AxisDragEnd();
  scope->AxisDragMove({100, 300}, kView);  // the drag is over
  EXPECT_NEAR(scope->XAxis()->ZoomLow(), 0, kTol);

  scope->AxisDragStart(*scope->YAxis(), {20, 100});
  scope->AxisDragMove({20, 100 + 199 * 20}, kView);
  EXPECT_NEAR(scope->YAxis()->ZoomLow(), 3880.5, 1e-6);
  EXPECT_NEAR(scope->YAxis()->ZoomHigh(), 4079.5, 1e-6);
  EXPECT_EQ(Operations(), (std::vector<Op>{Op::zoZoom, Op::zoZoom, Op::zoZoom}));
}

TEST_F(ScopeZoom, GesturesInATooSmallDataViewAreIgnored) {
  const TSLPixelRect views[] = {{50, 50, 51, 250}, {50, 50, 450, 51}, {50, 50, 50, 50}};
  for (const TSLPixelRect& v : views) {
    SCOPED_TRACE(testing::Message() << v.right - v.left << " x " << v.bottom - v.top);
    TearDown();
    SetUp();
    scope->RectangleZoom({50, 50}, {250, 120}, v);
    scope->WheelAt({50, 50}, false, v);
    scope->ZoomAtPoint({50, 50}, 0.5, 0.5, v);
    scope->AxisWheel(*scope->XAxis(), {50, 50}, false, v);
    scope->BeginPan();
    scope->PanBy({50, 50}, {60, 60}, v);
    scope->EndPan();
    EXPECT_FALSE(scope->IsZoomed());
    EXPECT_FALSE(scope->Hold());
    EXPECT_FALSE(scope->CanZoomPrevious());
    EXPECT_TRUE(notes.empty());
    // Zoomed first, a drag of the axis is ignored too.
    scope->ZoomToRange(false, 20, 59.9, -99.5, 99.5);
    scope->AxisDragStart(*scope->XAxis(), {50, 50});
    scope->AxisDragMove({60, 60}, v);
    EXPECT_NEAR(scope->XAxis()->ZoomLow(), 20, kTol);
    EXPECT_TRUE(notes.empty());
  }
}

TEST_F(ScopeZoom, AxisToolbarHooks) {
  TSLAxisHost& host = *scope;
  host.SaveZoomState(kZoomSaveCommand);
  EXPECT_TRUE(scope->CanZoomPrevious());
  host.NotifyZoom(static_cast<int>(Op::zoZoom));
  host.NotifyZoom(kZoomOperationCount);  // not an operation
  host.NotifyZoom(-1);
  EXPECT_EQ(Operations(), std::vector<Op>{Op::zoZoom});
  host.SetZoomMode(static_cast<int>(TSLDisplayZoomMode::zmXAxis));
  EXPECT_EQ(scope->Zooming()->Mode(), TSLDisplayZoomMode::zmXAxis);
  EXPECT_EQ(host.ZoomMode(), 1);
  host.SetZoomMode(3);
  EXPECT_EQ(scope->Zooming()->Mode(), TSLDisplayZoomMode::zmXAxis);
}

TEST_F(ScopeZoom, SettingsAreStoredWhenNotDefault) {
  vcl::ClassRegistry classes;
  RegisterScopeClasses(classes);
  const std::string plain = vcl::WriteComponentText(*scope);
  EXPECT_EQ(plain.find("Zooming"), std::string::npos);
  EXPECT_EQ(plain.find("NavigateMode"), std::string::npos);

  ScopePtr read(new TSLScope(nullptr));
  vcl::ReadComponentText(
      "object S: TSLScope\n"
      "  Zooming.MouseZoom = False\n"
      "  Zooming.KeyboardZoom = False\n"
      "  Zooming.SelectionColor = clYellow\n"
      "  Zooming.MouseWheelEnabled = False\n"
      "  Zooming.HoldOnZoom = False\n"
      "  Zooming.HoldOnPan = True\n"
      "  Zooming.Mode = zmYAxis\n"
      "  NavigateMode = nmPan\n"
      "end\n",
      *read, classes);
  const TSLDisplayZoom& z = std::as_const(*read).Zooming();
  EXPECT_FALSE(z.MouseZoom());
  EXPECT_FALSE(z.KeyboardZoom());
  EXPECT_EQ(z.SelectionColor(), vcl::colors::clYellow);
  EXPECT_FALSE(z.MouseWheelEnabled());
  EXPECT_FALSE(z.HoldOnZoom());
  EXPECT_TRUE(z.HoldOnPan());
  EXPECT_EQ(z.Mode(), TSLDisplayZoomMode::zmYAxis);
  EXPECT_EQ(read->NavigateMode(), TSLDisplayNavigateMode::nmPan);

  const std::string text = vcl::WriteComponentText(*read);
  ScopePtr copy(new TSLScope(nullptr));
  vcl::ReadComponentText(text, *copy, classes);
  EXPECT_EQ(vcl::WriteComponentText(*copy), text);

  ScopePtr bad(new TSLScope(nullptr));
  EXPECT_THROW(vcl::ReadComponentText("object S: TSLScope\n  Zooming.Mode = zmDiagonal\nend\n",
                                      *bad, classes),
               vcl::EReadError);
}

}  // namespace

// The control's mouse, wheel and keys, through the calls its widget makes,
// on the rectangles a real rendering laid out.
class ScopeInput : public ScopeZoom {
 protected:
  void SetUp() override {
    ScopeZoom::SetUp();
    Render();
    dv = scope->DataView()->ViewRect();
    ASSERT_GT(dv.Width(), 100);
  }
  void Render() {
    bitmap.SetSize(scope->Width(), scope->Height());
    scope->Render(bitmap.Canvas(), false, {0, 0, scope->Width(), scope->Height()});
  }
  double XSpan() { return scope->XAxis()->ZoomHigh() - scope->XAxis()->ZoomLow(); }
  // Whether anything but the control's colour is drawn in the rectangle.
  bool DrawnIn(const TSLPixelRect& r) {
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        if (bitmap.Canvas().Pixel(x, y) != scope->Color()) return true;
      }
    }
    return false;
  }
  vcl::TBitmap bitmap;
  TSLPixelRect dv;
};

TEST_F(ScopeInput, ADragInTheDataViewShowsTheRectangleAndZoomsOnRelease) {
  const vcl::TPoint press{dv.left + 10, dv.top + 10};
  scope->MousePress(press, true);
  scope->MouseMove({dv.left + 3, dv.top + 13});
  ASSERT_TRUE(scope->Selection().has_value());
  EXPECT_EQ(scope->Selection()->press, press);
  scope->MouseRelease({dv.left + 14, dv.top + 14}, true);  // 4 pixels: a click
  EXPECT_FALSE(scope->IsZoomed());
  EXPECT_FALSE(scope->Selection().has_value());

  scope->MousePress(press, true);
  scope->MouseMove({dv.left + 120, dv.top + 80});
  EXPECT_EQ(scope->Selection()->current, (vcl::TPoint{dv.left + 120, dv.top + 80}));
  Render();  // the rectangle is drawn in the selection colour
  EXPECT_EQ(bitmap.Canvas().Pixel(dv.left + 60, dv.top + 10), scope->Zooming()->SelectionColor());
  scope->MouseRelease({dv.left + 120, dv.top + 80}, true);
  EXPECT_TRUE(scope->XAxis()->IsZoomed());
  EXPECT_TRUE(scope->YAxis()->IsZoomed());
  EXPECT_TRUE(scope->Hold());
  EXPECT_LT(XSpan(), 111.0 / 2);
  // A right button does nothing.
  scope->MousePress(press, false);
  EXPECT_FALSE(scope->Selection().has_value());
}

TEST_F(ScopeInput, TheWheelZoomsAboutTheMouseAndTheKeysZoomBothAxes) {
  const vcl::TPoint centre{(dv.left + dv.right) / 2, (dv.top + dv.bottom) / 2};
  scope->MouseMove(centre);
  scope->MouseWheel(centre, false);  // up: in
  EXPECT_NEAR(XSpan(), 111 * 0.9, 1e-6);
  scope->MouseWheel(centre, true);  // down: out again
  EXPECT_NEAR(XSpan(), 111 * 0.9 * 1.1, 1e-6);
  scope->ZoomReset();
  scope->KeyPress('+');
  EXPECT_NEAR(XSpan(), 111 * 0.5, 1e-6);
  scope->KeyPress('-');
  EXPECT_NEAR(XSpan(), 111, 1e-6);
  scope->ZoomReset();
  scope->KeyPress('x');
  scope->Zooming()->SetKeyboardZoom(false);
  scope->KeyPress('+');
  EXPECT_FALSE(scope->IsZoomed());
}

TEST_F(ScopeInput, TheAxisToolBarAppearsOverItsStripAndActsOnThePress) {
  TSLAxisToolBar& toolBar = *scope->XAxis()->ToolBar();
  const TSLPixelRect strip = scope->XAxis()->ViewRect();
  scope->MouseMove({(strip.left + strip.right) / 2, strip.top + 2});
  int x = 0, y = 0;
  ASSERT_TRUE(scope->MousePoint(x, y));
  Render();
  const TSLPixelRect button = toolBar.ButtonRect(TSLAxisToolBar::kZoomIn);
  ASSERT_GT(button.Width(), 0);
  EXPECT_TRUE(DrawnIn(button));
  const vcl::TPoint at{button.left + 8, button.top + 8};
  scope->MouseMove(at);
  scope->MousePress(at, true);
  scope->MouseRelease(at, true);
  EXPECT_NEAR(XSpan(), 111 * 0.5, 1e-6);
  // Its OnClick may take the press over, as the window's time base does.
  toolBar.Buttons()->ZoomIn()->OnClick.Bind([](vcl::TObject*, bool& handled) { handled = true; });
  scope->MousePress(at, true);
  scope->MouseRelease(at, true);
  EXPECT_NEAR(XSpan(), 111 * 0.5, 1e-6);

  scope->MouseLeave();
  EXPECT_FALSE(scope->MousePoint(x, y));
  Render();
  EXPECT_FALSE(DrawnIn(button));  // hidden again
}

TEST_F(ScopeInput, APressOnTheAxisTitleStartsNoDragAndOneElsewhereInTheStripDoes) {
  const TSLPixelRect title = scope->XAxis()->TitleRect();
  ASSERT_GT(title.Width(), 0);
  const vcl::TPoint on{(title.left + title.right) / 2, (title.top + title.bottom) / 2};
  scope->MouseMove(on);
  EXPECT_TRUE(scope->XAxis()->TitleHovered());
  scope->KeyPress('+');  // zoomed, so a drag would pan X
  const double low = scope->XAxis()->ZoomLow();
  // The press opens the properties on the X axes' page; closing the dialog
  // leaves nothing pressed.
  std::vector<int> pages;
  TSLScopeProperties::SetExecuteHook([&](QDialog* dialog) {
    pages.push_back(scope->XAxis()->TitlePressed() ? 7 : -1);
    dialog->reject();
  });
  scope->MousePress(on, true);
  TSLScopeProperties::SetExecuteHook({});
  EXPECT_EQ(pages, (std::vector<int>{7}));
  EXPECT_FALSE(scope->XAxis()->TitlePressed());
  scope->MouseMove({on.x + 50, on.y});
  scope->MouseRelease({on.x + 50, on.y}, true);
  EXPECT_FALSE(scope->XAxis()->TitlePressed());
  EXPECT_NEAR(scope->XAxis()->ZoomLow(), low, 1e-9);
  // Beside the title the strip drags the zoomed axis.
  const vcl::TPoint beside{title.right + 30, on.y};
  scope->MouseMove(beside);
  scope->MousePress(beside, true);
  scope->MouseMove({beside.x - 40, beside.y});
  scope->MouseRelease({beside.x - 40, beside.y}, true);
  EXPECT_GT(scope->XAxis()->ZoomLow(), low);
}

// The mouse over the data view is marked in both axes' strips, and the
// legend row under the mouse looks like a button; neither goes into a
// picture rendered for output.
TEST_F(ScopeInput, TrackMarksAndTheLegendRowFollowTheMouseButNotIntoOutput) {
  const vcl::TPoint inside{dv.left + 77, dv.top + 33};
  scope->MouseMove(inside);
  Render();
  const TSLPixelRect xs = scope->XAxis()->ViewRect();
  const TSLPixelRect ys = scope->YAxis()->ViewRect();
  const vcl::TColor track = scope->XAxis()->TrackColor();
  EXPECT_EQ(bitmap.Canvas().Pixel(inside.x, xs.top + 6), track);
  EXPECT_EQ(bitmap.Canvas().Pixel(ys.right - 6, inside.y), track);

  const TSLPixelRect legend = scope->Legend()->ViewRect();
  ASSERT_GT(legend.Width(), 10);
  const vcl::TPoint overRow{legend.left + 40, legend.top + 25};
  scope->MouseMove(overRow);
  Render();
  const vcl::TColor hover = scope->Legend()->Buttons()->MouseOverColor();
  int hovered = 0;
  for (int y = legend.top; y < legend.bottom; ++y) {
    for (int x = legend.left; x < legend.right; ++x) hovered += bitmap.Canvas().Pixel(x, y) == hover;
  }
  EXPECT_GT(hovered, 50);

  scope->MouseMove(inside);
  vcl::TBitmap exported;
  exported.SetSize(scope->Width(), scope->Height());
  scope->Render(exported.Canvas(), true, {0, 0, scope->Width(), scope->Height()});
  EXPECT_NE(exported.Canvas().Pixel(inside.x, xs.top + 6), track);
}

// The display's toolbar: in the top right corner while the mouse is over
// the control (x from width - 104 to width - 2, y from 3 to 38), two rows
// of six; its buttons hold and release, switch zoom and pan, and step
// through the zoom history.
TEST_F(ScopeInput, TheDisplayToolBarShowsOverTheControlAndItsButtonsAct) {
  const int w = scope->Width();
  TSLDisplayToolBar& bar = *scope->ToolBar();
  scope->MouseMove({dv.left + 5, dv.top + 5});
  Render();
  // Two rows of six, and the readout's switch on a third below them.
  EXPECT_EQ(bar.BoundsRect(), (TSLPixelRect{w - 104, 3, w - 2, 55}));
  // The two rows lie above the traces; the absence checks look there.
  const TSLPixelRect r{w - 104, 3, w - 2, 38};
  EXPECT_TRUE(DrawnIn(bar.ButtonRect(TSLDisplayToolBar::kPause)));
  const auto press = [&](int button) {
    const TSLPixelRect b = bar.ButtonRect(button);
    ASSERT_GT(b.Width(), 0) << button;
    const vcl::TPoint at{b.left + 8, b.top + 8};
    scope->MouseMove(at);
    scope->MousePress(at, true);
    scope->MouseRelease(at, true);
    Render();
  };
  press(TSLDisplayToolBar::kPause);
  EXPECT_TRUE(scope->Hold());
  EXPECT_EQ(bar.ButtonRect(TSLDisplayToolBar::kPause).Width(), 0);  // play in its place
  press(TSLDisplayToolBar::kPlay);
  EXPECT_FALSE(scope->Hold());

  EXPECT_FALSE(bar.Button(TSLDisplayToolBar::kZoomOff).enabled);
  press(TSLDisplayToolBar::kZoomIn);
  EXPECT_NEAR(XSpan(), 111 * 0.5, 1e-6);
  EXPECT_TRUE(bar.Button(TSLDisplayToolBar::kZoomOff).enabled);
  press(TSLDisplayToolBar::kZoomOff);
  EXPECT_FALSE(scope->IsZoomed());
  press(TSLDisplayToolBar::kZoomPrevious);
  EXPECT_NEAR(XSpan(), 111 * 0.5, 1e-6);
  press(TSLDisplayToolBar::kZoomNext);
  EXPECT_FALSE(scope->IsZoomed());
  press(TSLDisplayToolBar::kPanMode);
  EXPECT_EQ(scope->NavigateMode(), TSLDisplayNavigateMode::nmPan);
  press(TSLDisplayToolBar::kZoomMode);
  EXPECT_EQ(scope->NavigateMode(), TSLDisplayNavigateMode::nmZoom);

  // Away from the control, and in a picture for output, there is no toolbar.
  scope->MouseLeave();
  Render();
  EXPECT_FALSE(DrawnIn(r));
  scope->MouseMove({dv.left + 5, dv.top + 5});
  vcl::TBitmap exported;
  exported.SetSize(scope->Width(), scope->Height());
  scope->Render(exported.Canvas(), true, {0, 0, scope->Width(), scope->Height()});
  bool drawn = false;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) drawn = drawn || exported.Canvas().Pixel(x, y) != scope->Color();
  }
  EXPECT_FALSE(drawn);
}

// The trace under the mouse: found by its drawn points, told through
// OnOverChannel and OnLeaveChannel, marked by a 5 x 5 square in the
// channel's colour with a "%X : %Y" label beside it; the legend row under
// the mouse gives its trace a halo.
TEST_F(ScopeInput, TheTraceUnderTheMouseIsMarkedWithItsValues) {
  std::vector<int> over;
  int left = 0;
  scope->OnOverChannel.Bind([&](vcl::TObject*, int channel, int begin, int end, const TSLRealPoint& v) {
    over.push_back(channel);
    EXPECT_LE(begin, end);
    EXPECT_NEAR(v.Y, v.X, 1.0);  // the samples count up: y = x
  });
  scope->OnLeaveChannel.Bind([&](vcl::TObject*) { ++left; });
  auto& channel = *scope->Channels()->Items(0);
  const auto points = channel.PixelCache()->Points();
  ASSERT_GT(points.size(), 50u);
  const vcl::TPoint on = points[50];
  scope->MouseMove(on);
  ASSERT_EQ(scope->HoverItem().channel, 0);
  EXPECT_EQ(over, (std::vector<int>{0}));
  EXPECT_NEAR(scope->HoverItem().value.Y, 50, 1.0);
  const std::string label = scope->PointLabelText();
  EXPECT_NE(label.find(" : "), std::string::npos) << label;
  scope->OnDataToolTip.Bind([](vcl::TObject*, const vcl::TPoint&, const TSLRealPoint&, std::string& text) {
    text = "tip";
  });
  EXPECT_EQ(scope->PointLabelText(), "tip");
  Render();
  const vcl::TPoint p = scope->HoverItem().pixel;
  EXPECT_EQ(bitmap.Canvas().Pixel(p.x - 2, p.y - 2), channel.Color());  // the square's corner
  EXPECT_EQ(bitmap.Canvas().Pixel(p.x + 2, p.y + 2), channel.Color());

  scope->MouseMove({dv.left + 2, dv.bottom - 3});  // far from the rising line
  EXPECT_EQ(scope->HoverItem().channel, -1);
  EXPECT_EQ(left, 1);

  // Over the channel's legend row: its trace gets a lime halo.
  const TSLPixelRect legend = scope->Legend()->ViewRect();
  for (int y = legend.top; y < legend.bottom && scope->LegendHighlightedChannel() < 0; ++y) {
    scope->MouseMove({legend.left + 30, y});
  }
  ASSERT_EQ(scope->LegendHighlightedChannel(), 0);
  Render();
  const vcl::TColor halo = scope->Highlighting()->Channels()->Color();
  int haloPixels = 0;
  for (int y = dv.top; y < dv.bottom; ++y) {
    for (int x = dv.left; x < dv.right; ++x) haloPixels += bitmap.Canvas().Pixel(x, y) == halo;
  }
  EXPECT_GT(haloPixels, 100);
}

// The hit test on drawn points: a thin line within 2 pixels, a wide one up
// to a pixel beyond its edge; points off the scale (at the int limits) make no segment
// and no overflow; the mouse beyond the box widened by 3 finds nothing.
TEST(TraceHitTest, WidthOffScalePointsAndTheBoxDecide) {
  const std::vector<vcl::TPoint> line{{0, 50}, {100, 50}};
  const vcl::TRect box = vcl::Rect(0, 50, 101, 51);
  const struct {
    int width;
    int dy;  // the mouse's distance from the line
    bool hit;
  } rows[] = {{1, 0, true}, {1, 1, true}, {1, 2, false}, {5, 3, true}, {5, 4, false}, {9, 5, true}, {9, 6, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE("width " + std::to_string(row.width) + ", " + std::to_string(row.dy) + " px away");
    const vcl::TRect wide = vcl::Rect(0, 50 - row.width / 2, 101, 51 + row.width / 2);
    const auto hit = HitTestLine(line, wide, {40, 50 + row.dy}, row.width);
    EXPECT_EQ(hit.has_value(), row.hit);
    if (hit) EXPECT_EQ(hit->pixel, (vcl::TPoint{40, 50}));
  }
  EXPECT_FALSE(HitTestLine(line, box, {40, 55}, 1).has_value());  // outside the box + 3

  const std::vector<vcl::TPoint> gap{{0, 50}, {10, INT_MAX}, {20, 50}, {30, 50}};
  const vcl::TRect tall = vcl::Rect(0, 50, 31, INT_MAX);
  EXPECT_FALSE(HitTestLine(gap, tall, {5, 52}, 1).has_value());
  const auto after = HitTestLine(gap, tall, {25, 51}, 1);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->first, 2u);
}

// A drag that leaves the control keeps going: the mouse belongs to it
// until the release, so a pan does not jump when the pointer goes out.
TEST_F(ScopeInput, ADragThatLeavesTheControlDoesNotJump) {
  scope->KeyPress('+');
  scope->SetNavigateMode(TSLDisplayNavigateMode::nmPan);
  const vcl::TPoint start{dv.left + 100, dv.top + 50};
  scope->MouseMove(start);
  scope->MousePress(start, true);
  scope->MouseMove({start.x - 2, start.y});
  const double low = scope->XAxis()->ZoomLow();
  scope->MouseLeave();  // the pointer went out (or the hover timer thinks so)
  scope->MouseMove({start.x - 4, start.y});
  EXPECT_LT(std::abs(scope->XAxis()->ZoomLow() - low), 2.0);  // two pixels' worth, not a jump
  scope->MouseRelease({start.x - 4, start.y}, true);

  // A hidden X axis leaves no title to press, and a hidden display toolbar
  // takes no press.
  scope->XAxis()->SetVisible(false);
  Render();
  EXPECT_EQ(scope->XAxis()->TitleRect().Width(), 0);
  scope->MouseLeave();
  const TSLPixelRect pause = scope->ToolBar()->ButtonRect(TSLDisplayToolBar::kPause);
  scope->MousePress({pause.left + 8, pause.top + 8}, true);
  scope->MouseRelease({pause.left + 8, pause.top + 8}, true);
  EXPECT_FALSE(scope->Hold());
}
