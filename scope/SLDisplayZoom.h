#pragma once

// The zoom settings of a display (its published "Zooming" object), the
// navigation mode of a drag in the data view, and what a zoom notification
// carries. The gestures themselves live in SLZoomMath, their history in
// SLZoomHistory, the commands on the scope.
//
// Setters: any thread; they take the display's write section and change
// nothing when it is refused. Every change asks the display for a repaint.

#include <memory>
#include <span>

#include "platform/vcl/Classes.h"
#include "scope/SLDisplayView.h"

// Which axes a dragged rectangle zooms.
enum class TSLDisplayZoomMode { zmBoth, zmXAxis, zmYAxis };
std::span<const char* const> EnumNames(TSLDisplayZoomMode);

// What a drag in the data view does: select a zoom rectangle or pan.
enum class TSLDisplayNavigateMode { nmZoom, nmPan };
std::span<const char* const> EnumNames(TSLDisplayNavigateMode);

// What changed the zoom, as OnZoomChanged reports it. The order is part of
// the contract: axis toolbars pass it on as its underlying int.
enum class TSLZoomOperation { zoUndo, zoRedo, zoMouseWheel, zoZoom, zoZoomOff };
inline constexpr int kZoomOperationCount = 5;

// The stored zoom windows of the main axes (X in positions), whether or
// not the axes are zoomed.
struct TSLRealRanges {
  double XLow = 0;
  double YLow = 0;
  double XHigh = 0;
  double YHigh = 0;
  bool operator==(const TSLRealRanges&) const = default;
};

// Sender, ZoomOperation, ZoomValues.
using TSLZoomChangedEvent =
    vcl::TEvent<vcl::TObject*, TSLZoomOperation, const TSLRealRanges&>;

class TSLDisplayZoom : public TSLViewSettings {
 public:
  TSLDisplayZoom(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock)
      : TSLViewSettings(owner, std::move(lock)) {}
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // A rectangle dragged in the data view zooms (and is drawn while dragged).
  bool MouseZoom() const { return FMouseZoom; }
  void SetMouseZoom(bool value) { Assign(FMouseZoom, value); }
  // The "+" and "-" keys zoom.
  bool KeyboardZoom() const { return FKeyboardZoom; }
  void SetKeyboardZoom(bool value) { Assign(FKeyboardZoom, value); }
  // Pen colour of the selection rectangle or lines.
  vcl::TColor SelectionColor() const { return FSelectionColor; }
  void SetSelectionColor(vcl::TColor value) { Assign(FSelectionColor, value); }
  // The wheel zooms, over the data view and over the axes.
  bool MouseWheelEnabled() const { return FMouseWheelEnabled; }
  void SetMouseWheelEnabled(bool value) { Assign(FMouseWheelEnabled, value); }
  // A rectangle zoom puts the display on hold.
  bool HoldOnZoom() const { return FHoldOnZoom; }
  void SetHoldOnZoom(bool value) { Assign(FHoldOnZoom, value); }
  // Panning in the data view puts the display on hold.
  bool HoldOnPan() const { return FHoldOnPan; }
  void SetHoldOnPan(bool value) { Assign(FHoldOnPan, value); }
  // Which axes a dragged rectangle zooms; the wheel and the keys ignore it.
  TSLDisplayZoomMode Mode() const { return FMode; }
  void SetMode(TSLDisplayZoomMode value) { Assign(FMode, value); }

 private:
  bool FMouseZoom = true;
  bool FKeyboardZoom = true;
  vcl::TColor FSelectionColor{0xFFFFFF};
  bool FMouseWheelEnabled = true;
  bool FHoldOnZoom = true;
  bool FHoldOnPan = false;
  TSLDisplayZoomMode FMode = TSLDisplayZoomMode::zmBoth;
};
