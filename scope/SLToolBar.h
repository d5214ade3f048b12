#pragma once

// What every toolbar of a scope shares (the display toolbar in a corner and
// the small toolbar of each axis): the published colours and switches, an
// ordered list of buttons, their layout in rows, drawing with the four
// recoloured image lists, and the mouse handling.
//
// The mouse methods take plain points of the control and never touch a
// widget, so the display's input code calls them and tests can too. They
// run on the main thread; OnClick handlers and the buttons' actions run
// inside Press, and may open dialogs (a nested event loop).
//
// Published setters: any thread; they take the display's write section and
// change nothing when it is refused. Layout, mouse and drawing: main
// thread (the renderer draws with the display's lock held).

#include <functional>
#include <memory>
#include <vector>

#include "platform/vcl/Graphics.h"
#include "platform/vcl/Types.h"
#include "scope/SLButtonImages.h"
#include "scope/SLDisplayView.h"

// Sender (the published button), var Handled.
using TSLToolBarButtonClickEvent = vcl::TEvent<vcl::TObject* /*Sender*/, bool& /*Handled*/>;

// A button as a window sees it: whether it is shown, and an OnClick that
// may take the press over (Handled := true) before the toolbar's own
// action runs.
class TSLDisplayToolBarButton : public TSLViewSettings {
 public:
  TSLDisplayToolBarButton(vcl::TPersistent* owner = nullptr,
                          std::shared_ptr<TOWLock> lock = nullptr)
      : TSLViewSettings(owner, std::move(lock)) {}
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { Assign(FVisible, value); }

  // Raises OnClick with Handled starting false; returns Handled. The
  // toolbar's own action is not run here (see TSLBasicDisplayToolBar).
  bool Click(vcl::TObject* sender);

  TSLToolBarButtonClickEvent OnClick;

 private:
  bool FVisible = true;
};

// The name the axis toolbar's buttons were first published under.
using TSLToolBarButton = TSLDisplayToolBarButton;

// One button of a toolbar's list.
struct TSLDisplayIntToolBarButton {
  int glyph = 0;         // index into the button images
  bool visible = true;   // the toolbar's own say; shown when this and the published Visible
  bool enabled = true;   // refreshed at each drawing
  bool pressed = false;  // set while its click runs
  std::function<void()> action;  // the default action; may be empty
  TSLDisplayToolBarButton* button = nullptr;  // the published button; may be null

  bool Shown() const { return visible && (button == nullptr || button->Visible()); }
};

// What a mouse move or leave asks of the control.
struct TSLToolBarMouseResult {
  bool repaint = false;        // the toolbar must be drawn again
  bool wantsCursor = false;    // the mouse is over the toolbar: show Cursor()
  bool restoreCursor = false;  // the mouse just left it: give the control its cursor back
};

class TSLBasicDisplayToolBar : public TSLViewSettings {
 public:
  static constexpr int kButtonSize = 16;
  static constexpr int kButtonPitch = 17;  // the image and one pixel of spacing
  // A point no toolbar contains: the mouse position when none is known.
  static constexpr vcl::TPoint kNoMouse{-100000, -100000};

  TSLBasicDisplayToolBar(vcl::TPersistent* owner = nullptr,
                         std::shared_ptr<TOWLock> lock = nullptr);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // --- Published ---
  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { Assign(FVisible, value); }
  // Shown only while the mouse is over its host (or the toolbar).
  bool AutoHide() const { return FAutoHide; }
  void SetAutoHide(bool value) { Assign(FAutoHide, value); }
  vcl::TColor GlyphColor() const { return FGlyphColor; }
  void SetGlyphColor(vcl::TColor value) { SetColour(FGlyphColor, value); }
  vcl::TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(vcl::TColor value) { SetColour(FBorderColor, value); }
  vcl::TColor ButtonColor() const { return FButtonColor; }
  void SetButtonColor(vcl::TColor value) { SetColour(FButtonColor, value); }
  vcl::TColor MouseOverBorderColor() const { return FMouseOverBorderColor; }
  void SetMouseOverBorderColor(vcl::TColor value) { SetColour(FMouseOverBorderColor, value); }
  vcl::TColor MouseOverButtonColor() const { return FMouseOverButtonColor; }
  void SetMouseOverButtonColor(vcl::TColor value) { SetColour(FMouseOverButtonColor, value); }
  vcl::TColor MouseDownBorderColor() const { return FMouseDownBorderColor; }
  void SetMouseDownBorderColor(vcl::TColor value) { SetColour(FMouseDownBorderColor, value); }
  vcl::TColor MouseDownButtonColor() const { return FMouseDownButtonColor; }
  void SetMouseDownButtonColor(vcl::TColor value) { SetColour(FMouseDownButtonColor, value); }
  vcl::TColor DisabledColor() const { return FDisabledColor; }
  void SetDisabledColor(vcl::TColor value) { SetColour(FDisabledColor, value); }
  // The control's cursor while the mouse is over the toolbar.
  vcl::TCursor Cursor() const { return FCursor; }
  void SetCursor(vcl::TCursor value) { Assign(FCursor, value); }

  // --- Buttons ---
  int ButtonCount() const { return static_cast<int>(FButtons.size()); }
  // index in 0 ... ButtonCount() - 1.
  const TSLDisplayIntToolBarButton& Button(int index) const { return FButtons.at(index); }
  TSLDisplayIntToolBarButton& Button(int index) { return FButtons.at(index); }
  // Refreshes the enabled flags (and whatever else follows the display's
  // state); runs at each drawing and before a press is taken.
  virtual void UpdateButtons() {}

  // --- Layout ---
  // How many rows the buttons are spread over (at least 1).
  virtual int Rows() const { return 1; }
  // The toolbar's size: width (internally visible buttons / rows, rounded
  // up) x 17, height rows x 17 + 1. Rows that would stay empty because
  // fewer buttons than rows are visible are not counted; no visible button
  // gives 0 x 0.
  vcl::TSize Size() const;
  // The top-left corner the toolbar's owner computed for it.
  vcl::TPoint Origin() const { return FOrigin; }
  void SetOrigin(vcl::TPoint origin) { FOrigin = origin; }
  // Places the toolbar cx pixels from the left (or right) and cy pixels
  // from the top (or bottom) edge of host.
  void PlaceFromCorner(const TSLPixelRect& host, bool fromRight, bool fromBottom, int cx, int cy);
  // Where the toolbar is: the rectangle frozen on entry while the mouse is
  // over it, otherwise Origin() and Size().
  TSLPixelRect BoundsRect() const;
  // The 16 x 16 rectangle of button index, or an empty rectangle when the
  // button is not shown.
  TSLPixelRect ButtonRect(int index) const;
  // The shown button at a point, or -1.
  int ButtonAt(vcl::TPoint p) const;
  bool Contains(vcl::TPoint p) const;
  // Whether the mouse is over the toolbar (its rectangle is frozen).
  bool Hovered() const { return FHovered; }
  // Whether the last drawing showed a button under the mouse.
  bool DrawnHovered() const { return FDrawnHovered; }

  // --- Mouse (main thread) ---
  // Whether the toolbar takes part in the mouse handling at all: Visible,
  // and whatever the owner adds (an axis toolbar needs a visible axis).
  virtual bool Available() const { return FVisible; }
  // The mouse moved to p. Entering freezes the rectangle, leaving frees
  // it.
  TSLToolBarMouseResult Move(vcl::TPoint p);
  // The mouse left the control.
  TSLToolBarMouseResult Leave();
  // A button went down at p. A left press not yet handled that hits an
  // enabled shown button clicks it and sets handled. Presses that arrive
  // while a click of this toolbar is still running (a dialog it opened
  // passing events on) are ignored.
  void Press(vcl::TPoint p, bool leftButton, bool& handled);
  // A button came up: unmarks every pressed button.
  void Release(bool leftButton = true);
  // Clicks button index as a press on it does: marks it pressed, asks for
  // a repaint, raises the published OnClick and, unless that set Handled,
  // runs the default action. The pressed mark is cleared once the action
  // returns, since a dialog opened by it keeps the release from ever
  // reaching the toolbar. Returns false (and does nothing) for an index
  // out of range or while another click of this toolbar runs.
  bool ClickButton(int index);

  // --- Drawing (main thread) ---
  // Draws every shown button: its 16 x 16 square filled with
  // controlColor, then its glyph from the disabled list (not enabled), the
  // mouse-down list (pressed, mouse over it), the mouse-over list (mouse
  // over it) or the normal list. The image lists are recoloured here only
  // when a colour (or controlColor) changed since the last drawing.
  void Draw(vcl::TCanvas& canvas, vcl::TPoint mouse, vcl::TColor controlColor);
  const TSLDisplayButtonImages& Images() const { return FImages; }

 protected:
  // Appends a button; returns its index.
  int AddButton(int glyph, TSLDisplayToolBarButton* button, std::function<void()> action);
  // Asks the owner for a repaint (through OnChange).
  void Repaint() { Changed(); }
  int VisibleCount() const;
  // Buttons a row holds: the visible ones spread over Rows(), rounded up.
  virtual int PerRow() const;

 private:
  void SetColour(vcl::TColor& field, vcl::TColor value);
  vcl::TPoint DrawOrigin() const { return FHovered ? vcl::TPoint{FFrozen.left, FFrozen.top} : FOrigin; }
  TSLPixelRect CurrentRect() const;

  bool FVisible = true;
  bool FAutoHide = true;
  vcl::TColor FGlyphColor{0x00FFFF};
  vcl::TColor FBorderColor{0x008000};
  vcl::TColor FButtonColor{0};
  vcl::TColor FMouseOverBorderColor{0x00FF00};
  vcl::TColor FMouseOverButtonColor{0x008000};
  vcl::TColor FMouseDownBorderColor{0x00FFFF};
  vcl::TColor FMouseDownButtonColor{0x008080};
  vcl::TColor FDisabledColor{0x008000};
  vcl::TCursor FCursor{-21};  // crHandPoint

  std::vector<TSLDisplayIntToolBarButton> FButtons;
  TSLDisplayButtonImages FImages;
  vcl::TPoint FOrigin;
  bool FHovered = false;
  TSLPixelRect FFrozen;
  bool FDrawnHovered = false;
  bool FClicking = false;
};
