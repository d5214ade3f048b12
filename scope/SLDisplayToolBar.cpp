/*
 * Builds the display's toolbar, keeps its buttons in step with the scope and works out where it
 * sits. The constructor fills a button list whose order matches the enum in the header, and clicks
 * go to FScope or to the On... handlers. Place() first calls UpdateButtons(), which copies the
 * scope's hold, navigate and zoom state into the list, then measures the toolbar and sets its
 * origin from FPosition. Changes in the position or button settings climb through OnChange to the
 * toolbar's own Changed().
 */
#include "scope/SLDisplayToolBar.h"

#include <array>

#include "scope/SLScope.h"

namespace {
// Indexed by enumerator value, so the order must follow TSLToolBarCoordinateMode in the header.
// Being at namespace scope, the array outlives the spans handed out below.
constexpr std::array<const char*, 9> kModeNames = {
    "cmLeftTop",    "cmCenterTop", "cmRightTop",     "cmLeftCenter", "cmCenter",
    "cmRightCenter", "cmLeftBottom", "cmCenterBottom", "cmRightBottom"};
constexpr std::array<const char*, 2> kHostNames = {"thvDisplay", "thvDataView"};
}  // namespace

// The argument's value is ignored; its type alone picks the overload.
std::span<const char* const> EnumNames(TSLToolBarCoordinateMode) { return kModeNames; }
std::span<const char* const> EnumNames(TSLToolBarHostView) { return kHostNames; }

const vcl::ClassInfo& TSLToolBarPosition::StaticClass() {
  using C = TSLToolBarPosition;
  // Built once, on the first call; the base's StaticClass() is an argument, so its info exists
  // first. The defaults repeat the field initialisers in the header (cmRightTop, 3, 3,
  // thvDisplay), and the two must change together.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLToolBarPosition", &TSLViewSettings::StaticClass())
          .Property("CoordinateMode", &C::CoordinateMode, &C::SetCoordinateMode,
                    TSLToolBarCoordinateMode::cmRightTop)
          .Property("CX", &C::CX, &C::SetCX, 3)
          .Property("CY", &C::CY, &C::SetCY, 3)
          .Property("HostView", &C::HostView, &C::SetHostView, TSLToolBarHostView::thvDisplay)
          .Build();
  return info;
}

// Each button gets its own copy of the lock pointer, so they share one lock; moving it into an
// earlier member would leave the later ones with null.
TSLDisplayToolBarButtons::TSLDisplayToolBarButtons(vcl::TPersistent* owner,
                                                   std::shared_ptr<TOWLock> lock)
    : TSLViewSettings(owner, lock),
      FSetup(this, lock), FHold(this, lock), FZoomOff(this, lock), FZoomPrevious(this, lock),
      FZoomNext(this, lock), FZoomIn(this, lock), FZoomOut(this, lock), FZoomMode(this, lock),
      FXYZoomOn(this, lock), FCopy(this, lock), FPrint(this, lock), FSave(this, lock),
      FReadout(this, lock) {
  for (TSLDisplayToolBarButton* b : {&FSetup, &FHold, &FZoomOff, &FZoomPrevious, &FZoomNext,
                                     &FZoomIn, &FZoomOut, &FZoomMode, &FXYZoomOn, &FCopy, &FPrint,
                                     &FSave, &FReadout}) {
    // Passes a single button's change on as a change of the whole set, which the toolbar listens
    // to. The handler keeps this, so it is tied to the set's address.
    b->OnChange = [this](vcl::TPersistent*) { Changed(); };
  }
}

const vcl::ClassInfo& TSLDisplayToolBarButtons::StaticClass() {
  using C = TSLDisplayToolBarButtons;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLDisplayToolBarButtons", &TSLViewSettings::StaticClass())
          .Object("Setup", &C::Setup)
          .Object("Hold", &C::Hold)
          .Object("ZoomOff", &C::ZoomOff)
          .Object("ZoomPrevious", &C::ZoomPrevious)
          .Object("ZoomNext", &C::ZoomNext)
          .Object("ZoomIn", &C::ZoomIn)
          .Object("ZoomOut", &C::ZoomOut)
          .Object("ZoomMode", &C::ZoomMode)
          .Object("XYZoomOn", &C::XYZoomOn)
          .Object("Copy", &C::Copy)
          .Object("Print", &C::Print)
          .Object("Save", &C::Save)
          .Object("Readout", &C::Readout)
          .Build();
  return info;
}

TSLDisplayToolBar::TSLDisplayToolBar(TSLScope* scope, std::shared_ptr<TOWLock> lock)
    : TSLBasicDisplayToolBar(scope, lock),
      FScope(scope),
      FPosition(this, lock),
      FButtonsSet(this, lock) {
  // Changes of place and of button settings end in the same Changed() call, so listeners to the
  // toolbar need no hooks on its parts.
  FPosition.OnChange = [this](vcl::TPersistent*) { Changed(); };
  FButtonsSet.OnChange = [this](vcl::TPersistent*) { Changed(); };
  auto& b = FButtonsSet;
  // Calling an empty std::function throws, so an unassigned handler makes the click do nothing.
  // The handlers are read through this at click time and can be assigned after construction.
  const auto run = [](const std::function<void()>& f) {
    if (f) f();
  };
  // In list order; the first row ends after setup.
  AddButton(sbgPlay, b.Hold(), [this] { FScope->SetHoldState(false); });
  // Shares the Hold settings with the play button above, as the zoom and pan mode buttons share
  // ZoomMode: one settings object serves both faces of a pair.
  AddButton(sbgPause, b.Hold(), [this] { FScope->SetHoldState(true); });
  AddButton(sbgZoomMode, b.ZoomMode(), [this] { FScope->SetNavigateMode(TSLDisplayNavigateMode::nmZoom); });
  AddButton(sbgPanMode, b.ZoomMode(), [this] { FScope->SetNavigateMode(TSLDisplayNavigateMode::nmPan); });
  AddButton(sbgCopy, b.Copy(), [this, run] { run(OnCopy); });
  AddButton(sbgPrint, b.Print(), [this, run] { run(OnPrint); });
  AddButton(sbgSave, b.Save(), [this, run] { run(OnSave); });
  AddButton(sbgSetup, b.Setup(), [this, run] { run(OnSetup); });
  // The factor is below 1 for zooming in and above 1 for zooming out; 0.5 and 2.0 are reciprocal,
  // so one step each way multiplies to 1.
  AddButton(sbgZoomIn, b.ZoomIn(), [this] { FScope->ZoomByFactor(0.5); });
  AddButton(sbgZoomOut, b.ZoomOut(), [this] { FScope->ZoomByFactor(2.0); });
  AddButton(sbgZoomOff, b.ZoomOff(), [this] { FScope->ZoomReset(); });
  AddButton(sbgZoomPrevious, b.ZoomPrevious(), [this] { FScope->ZoomPrevious(); });
  AddButton(sbgZoomNext, b.ZoomNext(), [this] { FScope->ZoomNext(); });
  // Sets the mode and does not toggle it; UpdateButtons() disables the button once zmBoth is in
  // force.
  AddButton(sbgXYZoom, b.XYZoomOn(), [this] { FScope->Zooming()->SetMode(TSLDisplayZoomMode::zmBoth); });
  AddButton(sbgReadout, b.Readout(), [this] {
    FScope->Readout()->SetVisible(!FScope->Readout()->Visible());
  });
}

int TSLDisplayToolBar::PerRow() const {
  // The readout's switch is the last button: leaving it out of the count
  // puts the others in two rows as before, and it wraps to a third.
  const bool readout = Button(kReadout).visible;
  const int others = VisibleCount() - (readout ? 1 : 0);
  // Rounds up so that two rows hold the others: 12 give 6, and 11 give 6 as well, not 5. With no
  // others the result is 1 for the readout alone, or 0 when nothing shows.
  return others > 0 ? (others + 1) / 2 : (readout ? 1 : 0);
}

const vcl::ClassInfo& TSLDisplayToolBar::StaticClass() {
  using C = TSLDisplayToolBar;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLDisplayToolBar", &TSLBasicDisplayToolBar::StaticClass())
          .Object("Position", &C::Position)
          .Object("Buttons", &C::Buttons)
          .Build();
  return info;
}

void TSLDisplayToolBar::UpdateButtons() {
  const bool held = FScope->Hold();
  const bool panning = FScope->NavigateMode() == TSLDisplayNavigateMode::nmPan;
  // Exactly one of each pair is visible, and it is the one that leads out of the present state:
  // play while held, the zoom button while panning.
  Button(kPlay).visible = held;
  Button(kPause).visible = !held;
  Button(kZoomMode).visible = panning;
  Button(kPanMode).visible = !panning;
  Button(kZoomIn).enabled = FScope->CanZoomIn();
  Button(kZoomOut).enabled = FScope->CanZoomOut();
  Button(kZoomOff).enabled = FScope->IsZoomed();
  Button(kZoomPrevious).enabled = FScope->CanZoomPrevious();
  Button(kZoomNext).enabled = FScope->CanZoomNext();
  Button(kXYZoom).enabled = FScope->Zooming()->Mode() != TSLDisplayZoomMode::zmBoth;
}

void TSLDisplayToolBar::Place(vcl::TSize clientSize, const TSLPixelRect& dataView) {
  UpdateButtons();  // the size follows which buttons show
  // Both choices are in control coordinates, the whole control starting at 0,0, so the arithmetic
  // below serves either.
  const TSLPixelRect host = FPosition.HostView() == TSLToolBarHostView::thvDataView
                                ? dataView
                                : TSLPixelRect{0, 0, clientSize.cx, clientSize.cy};
  const vcl::TSize size = Size();
  const int mode = static_cast<int>(FPosition.CoordinateMode());
  // Relies on the enum listing three modes per row, from the top down: cmCenterBottom is 7, giving
  // column 1 and row 2. Reordering the enumerators would move the toolbar.
  const int column = mode % 3, row = mode / 3;
  // From the near edge in, or centred; the right and bottom edges count
  // their last pixel as the edge.
  const int x = column == 0   ? host.left + FPosition.CX()
                : column == 1 ? (host.left + host.right - size.cx) / 2 + FPosition.CX()
                              : host.right - FPosition.CX() - size.cx + 1;
  // In the centred cases CX and CY are shifts to the right and down, not insets. With a host from
  // 0 to 300, a height of 50 and CY 3, row 0 gives 3 and row 1 gives 125 + 3 = 128.
  const int y = row == 0   ? host.top + FPosition.CY()
                : row == 1 ? (host.top + host.bottom - size.cy) / 2 + FPosition.CY()
                           : host.bottom - FPosition.CY() - size.cy + 1;
  SetOrigin({x, y});
}

bool TSLDisplayToolBar::ShouldDraw(bool mouseOverControl, bool forOutput, bool designing) const {
  // Tested before the mouse and designing, so neither can bring the toolbar into output.
  if (forOutput || !Available()) return false;
  return !AutoHide() || mouseOverControl || designing;
}
