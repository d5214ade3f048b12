/*
 * Ties four zoom buttons to an axis and decides where its toolbar stands and when it is drawn. A
 * press acts on the axis, while the axis's host saves the earlier zoom state, sends the
 * notification and holds the zoom mode. In the other direction, UpdateButtons reads axis and host
 * again to set what is enabled. A changed button setting travels from the button to the set and on
 * to the toolbar. Axis and host may each be null, and the methods check for that.
 */
#include "scope/SLAxisToolBar.h"

#include "scope/SLAxisHost.h"
#include "scope/SLDisplayAxis.h"

// --- TSLAxisToolBarButtons -----------------------------------------------------

TSLAxisToolBarButtons::TSLAxisToolBarButtons(vcl::TPersistent* owner,
                                             std::shared_ptr<TOWLock> lock)
    : TSLViewSettings(owner, lock),
      FZoomIn(this, lock),
      FZoomOut(this, lock),
      FZoomOff(this, lock),
      FZoomOneDir(this, lock) {
  // Each button reports through the set, so the toolbar needs only one handler for all four.
  for (TSLDisplayToolBarButton* b : {&FZoomIn, &FZoomOut, &FZoomOff, &FZoomOneDir}) {
    b->OnChange = [this](vcl::TPersistent*) { Changed(); };
  }
}

const vcl::ClassInfo& TSLAxisToolBarButtons::StaticClass() {
  using C = TSLAxisToolBarButtons;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLAxisToolBarButtons", &TSLViewSettings::StaticClass())
          .Object("ZoomIn", &C::ZoomIn)
          .Object("ZoomOut", &C::ZoomOut)
          .Object("ZoomOff", &C::ZoomOff)
          .Object("ZoomOneDir", &C::ZoomOneDir)
          .Build();
  return info;
}

// --- TSLAxisToolBar ----------------------------------------------------------------

TSLAxisToolBar::TSLAxisToolBar(TSLDisplayAxis* axis, std::shared_ptr<TOWLock> lock)
    : TSLBasicDisplayToolBar(axis, lock), FAxis(axis), FButtonsSet(this, lock) {
  // A published button shown or hidden changes the picture.
  FButtonsSet.OnChange = [this](vcl::TPersistent*) { Changed(); };
  // The order of these calls must match kZoomIn to kZoomOneDir, because UpdateButtons finds the
  // buttons by position. A factor below 1 zooms in and one above 1 zooms out.
  AddButton(sbgZoomIn, FButtonsSet.ZoomIn(), [this] { ZoomBy(0.5); });
  AddButton(sbgZoomOut, FButtonsSet.ZoomOut(), [this] { ZoomBy(2.0); });
  AddButton(sbgZoomOff, FButtonsSet.ZoomOff(), [this] { ZoomOff(); });
  AddButton(sbgZoomXOnly, FButtonsSet.ZoomOneDir(), [this] { ZoomOneDir(); });
}

const vcl::ClassInfo& TSLAxisToolBar::StaticClass() {
  using C = TSLAxisToolBar;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLAxisToolBar", &TSLBasicDisplayToolBar::StaticClass())
          .Object("Buttons", &C::Buttons)
          .Build();
  return info;
}

// Without an axis the toolbar counts as horizontal, which agrees with the bottom alignment that
// Place falls back to.
bool TSLAxisToolBar::Vertical() const {
  if (FAxis == nullptr) return false;
  const TSLViewAlign a = FAxis->Align();
  return a == TSLViewAlign::vaLeft || a == TSLViewAlign::vaRight;
}

// The 4 is one row for each button added in the constructor and has to follow their number.
int TSLAxisToolBar::Rows() const { return Vertical() ? 4 : 1; }

int TSLAxisToolBar::OwnZoomMode() const {
  // The condition groups as (no axis or X axis), so a toolbar without an axis takes the X mode.
  return FAxis == nullptr || FAxis->IsXAxis() ? kZoomXAxis : kZoomYAxis;
}

void TSLAxisToolBar::UpdateButtons() {
  if (FAxis == nullptr) return;
  TSLAxisHost* host = FAxis->Host();
  Button(kZoomIn).enabled = FAxis->CanZoomIn();
  Button(kZoomOut).enabled = FAxis->CanZoomOut();
  Button(kZoomOff).enabled = FAxis->IsZoomed();
  // Once the host is in this axis's mode a press would change nothing, so the button is disabled.
  Button(kZoomOneDir).enabled = host == nullptr || host->ZoomMode() != OwnZoomMode();
  // The constructor gives every axis the X glyph; this corrects it for a Y axis.
  Button(kZoomOneDir).glyph = FAxis->IsXAxis() ? sbgZoomXOnly : sbgZoomYOnly;
}

bool TSLAxisToolBar::Available() const {
  return Visible() && (FAxis == nullptr || FAxis->Visible());
}

// Along the strip the toolbar starts at the data view's left or top edge; across it, it keeps 3
// pixels from the strip's outer edge. It is one button thick in that direction, so the bottom and
// right cases subtract a single button size.
void TSLAxisToolBar::Place(const TSLPixelRect& strip, const TSLPixelRect& dv) {
  const TSLViewAlign align = FAxis != nullptr ? FAxis->Align() : TSLViewAlign::vaBottom;
  const int image = kButtonSize;
  switch (align) {
    case TSLViewAlign::vaBottom: SetOrigin({dv.left, strip.bottom - image - 3}); break;
    case TSLViewAlign::vaTop: SetOrigin({dv.left, strip.top + 3}); break;
    case TSLViewAlign::vaLeft: SetOrigin({strip.left + 3, dv.top}); break;
    case TSLViewAlign::vaRight: SetOrigin({strip.right - image - 3, dv.top}); break;
  }
}

bool TSLAxisToolBar::ShouldDraw(vcl::TPoint mouse, bool forOutput) const {
  if (forOutput || !Available()) return false;
  // The toolbar's own area is tested apart from the strip, so it stays while the mouse is on a
  // part that reaches beyond the strip.
  if (!AutoHide() || Contains(mouse)) return true;
  if (FAxis != nullptr) {
    const TSLPixelRect& s = FAxis->ViewRect();
    // Right and bottom are exclusive: in a strip from 0 to 40, x = 39 is inside and 40 is not.
    if (mouse.x >= s.left && mouse.x < s.right && mouse.y >= s.top && mouse.y < s.bottom) {
      return true;
    }
    if (FAxis->Host() != nullptr && FAxis->Host()->IsDesigning()) return true;
  }
  return false;
}

void TSLAxisToolBar::ZoomBy(double factor) {
  if (FAxis == nullptr) return;
  TSLAxisHost* host = FAxis->Host();
  // Saved before the zoom, so that the state kept is the earlier one; the notification follows it,
  // so that listeners find the new range.
  if (host != nullptr) host->SaveZoomState(0);
  FAxis->ZoomByFactor(factor);
  if (host != nullptr) host->NotifyZoom(kNotifyZoom);
}

void TSLAxisToolBar::ZoomOff() {
  if (FAxis == nullptr) return;
  // Unlike the display's own zoom off, the axis's raises no notification.
  if (FAxis->Host() != nullptr) FAxis->Host()->SaveZoomState(0);
  FAxis->ClearZoom();
}

// Changes only the host's zoom mode and leaves the axis's range alone, so without a host there is
// nothing to do.
void TSLAxisToolBar::ZoomOneDir() {
  if (FAxis == nullptr || FAxis->Host() == nullptr) return;
  FAxis->Host()->SetZoomMode(OwnZoomMode());
}
