#pragma once

// The display's own toolbar in a corner of the control: hold, zoom or pan,
// copy, print, save and setup on the first row; zoom in, out, off,
// previous, next and both-axes zoom on the second; the measurement
// readout's switch alone on a third, so that the rows above keep their
// places. Two of its fifteen buttons stand in for two others (play for
// pause, hand for magnifier), so thirteen show at a time. Shown while the
// mouse is over the control.

#include <functional>
#include <memory>

#include "scope/SLToolBar.h"

class TSLScope;

enum class TSLToolBarCoordinateMode {
  cmLeftTop, cmCenterTop, cmRightTop,
  cmLeftCenter, cmCenter, cmRightCenter,
  cmLeftBottom, cmCenterBottom, cmRightBottom
};
std::span<const char* const> EnumNames(TSLToolBarCoordinateMode);

enum class TSLToolBarHostView { thvDisplay, thvDataView };
std::span<const char* const> EnumNames(TSLToolBarHostView);

// Where the toolbar sits: a corner, an edge's middle or the centre of the
// control (or of its data view), CX and CY pixels in from the edges.
class TSLToolBarPosition : public TSLViewSettings {
 public:
  using TSLViewSettings::TSLViewSettings;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  TSLToolBarCoordinateMode CoordinateMode() const { return FMode; }
  void SetCoordinateMode(TSLToolBarCoordinateMode value) { Assign(FMode, value); }
  int CX() const { return FCX; }
  void SetCX(int value) { Assign(FCX, value); }
  int CY() const { return FCY; }
  void SetCY(int value) { Assign(FCY, value); }
  TSLToolBarHostView HostView() const { return FHostView; }
  void SetHostView(TSLToolBarHostView value) { Assign(FHostView, value); }

 private:
  TSLToolBarCoordinateMode FMode = TSLToolBarCoordinateMode::cmRightTop;
  int FCX = 3;
  int FCY = 3;
  TSLToolBarHostView FHostView = TSLToolBarHostView::thvDisplay;
};

class TSLDisplayToolBarButtons : public TSLViewSettings {
 public:
  TSLDisplayToolBarButtons(vcl::TPersistent* owner = nullptr, std::shared_ptr<TOWLock> lock = nullptr);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  TSLDisplayToolBarButton* Setup() { return &FSetup; }
  TSLDisplayToolBarButton* Hold() { return &FHold; }
  TSLDisplayToolBarButton* ZoomOff() { return &FZoomOff; }
  TSLDisplayToolBarButton* ZoomPrevious() { return &FZoomPrevious; }
  TSLDisplayToolBarButton* ZoomNext() { return &FZoomNext; }
  TSLDisplayToolBarButton* ZoomIn() { return &FZoomIn; }
  TSLDisplayToolBarButton* ZoomOut() { return &FZoomOut; }
  TSLDisplayToolBarButton* ZoomMode() { return &FZoomMode; }
  TSLDisplayToolBarButton* XYZoomOn() { return &FXYZoomOn; }
  TSLDisplayToolBarButton* Copy() { return &FCopy; }
  TSLDisplayToolBarButton* Print() { return &FPrint; }
  TSLDisplayToolBarButton* Save() { return &FSave; }
  TSLDisplayToolBarButton* Readout() { return &FReadout; }

 private:
  TSLDisplayToolBarButton FSetup, FHold, FZoomOff, FZoomPrevious, FZoomNext, FZoomIn, FZoomOut,
      FZoomMode, FXYZoomOn, FCopy, FPrint, FSave, FReadout;
};

class TSLDisplayToolBar : public TSLBasicDisplayToolBar {
 public:
  // The buttons' places in the list.
  enum : int {
    kPlay, kPause, kZoomMode, kPanMode, kCopy, kPrint, kSave, kSetup,
    kZoomIn, kZoomOut, kZoomOff, kZoomPrevious, kZoomNext, kXYZoom, kReadout
  };

  TSLDisplayToolBar(TSLScope* scope, std::shared_ptr<TOWLock> lock);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLToolBarPosition* Position() { return &FPosition; }
  TSLDisplayToolBarButtons* Buttons() { return &FButtonsSet; }

  int Rows() const override { return 2; }
  // The two rows keep six places each (fewer when buttons are hidden);
  // the readout's switch goes on a row of its own below them.
  int PerRow() const override;
  // Which of each pair shows, and which buttons have something to do.
  void UpdateButtons() override;
  // Places the toolbar in the control of clientSize (or its data view).
  void Place(vcl::TSize clientSize, const TSLPixelRect& dataView);
  // Drawn last, not for output, while Visible and the mouse is over the
  // control (always with AutoHide off, or while designing).
  bool ShouldDraw(bool mouseOverControl, bool forOutput, bool designing) const;

  // What copy, print, save and setup do: the display's export and its
  // properties dialog.
  std::function<void()> OnCopy, OnPrint, OnSave, OnSetup;

 private:
  TSLScope* const FScope;
  TSLToolBarPosition FPosition;
  TSLDisplayToolBarButtons FButtonsSet;
};
