#pragma once

// The small toolbar of an axis: zoom in, zoom out, zoom off and "zoom only
// along this axis". One row along a top or bottom strip, one button per
// row along a left or right one, placed at the data view's near corner.
// A window may bind each button's OnClick and take the press over
// (Handled := true), as the main window does with the X axis's zoom
// buttons to step its time base instead.

#include <memory>

#include "scope/SLToolBar.h"

class TSLDisplayAxis;

class TSLAxisToolBarButtons : public TSLViewSettings {
 public:
  TSLAxisToolBarButtons(vcl::TPersistent* owner = nullptr, std::shared_ptr<TOWLock> lock = nullptr);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLDisplayToolBarButton* ZoomIn() { return &FZoomIn; }
  TSLDisplayToolBarButton* ZoomOut() { return &FZoomOut; }
  TSLDisplayToolBarButton* ZoomOff() { return &FZoomOff; }
  TSLDisplayToolBarButton* ZoomOneDir() { return &FZoomOneDir; }

 private:
  TSLDisplayToolBarButton FZoomIn;
  TSLDisplayToolBarButton FZoomOut;
  TSLDisplayToolBarButton FZoomOff;
  TSLDisplayToolBarButton FZoomOneDir;
};

class TSLAxisToolBar : public TSLBasicDisplayToolBar {
 public:
  // The buttons' places in the list.
  enum : int { kZoomIn = 0, kZoomOut = 1, kZoomOff = 2, kZoomOneDir = 3 };

  // axis may be null (a toolbar on its own): then no button acts or is
  // enabled beyond the defaults.
  explicit TSLAxisToolBar(TSLDisplayAxis* axis = nullptr, std::shared_ptr<TOWLock> lock = nullptr);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLAxisToolBarButtons* Buttons() { return &FButtonsSet; }

  // 1 along a top or bottom strip, 4 along a left or right one.
  int Rows() const override;
  // ZoomIn while the axis can zoom in, ZoomOut while it can zoom out,
  // ZoomOff while it is zoomed, ZoomOneDir while the display's zoom mode
  // is not this axis's own; ZoomOneDir's glyph follows the axis's kind.
  void UpdateButtons() override;
  // Visible and the axis is visible.
  bool Available() const override;

  // Puts the toolbar at its place for the axis's strip and the data view;
  // the renderer calls it after each layout. A toolbar under the mouse
  // keeps its frozen rectangle until the mouse leaves it.
  void Place(const TSLPixelRect& strip, const TSLPixelRect& dataView);
  // Whether the axis's drawing ends with the toolbar: not for output,
  // Available(), and either AutoHide is off, or the mouse is over the
  // axis's strip or the toolbar, or the control is being designed.
  bool ShouldDraw(vcl::TPoint mouse, bool forOutput) const;

  // The display's zoom modes as TSLAxisHost passes them.
  static constexpr int kZoomBoth = 0, kZoomXAxis = 1, kZoomYAxis = 2;
  // The display's zoom notifications.
  static constexpr int kNotifyZoom = 3;

 private:
  bool Vertical() const;
  int OwnZoomMode() const;
  void ZoomBy(double factor);
  void ZoomOff();
  void ZoomOneDir();

  TSLDisplayAxis* const FAxis;
  TSLAxisToolBarButtons FButtonsSet;
};
