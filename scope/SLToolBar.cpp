/*
 * Lays out, hit-tests, clicks and paints a bar of buttons from one ordered list. Positions are
 * computed afresh on each call, so the remaining buttons close up as soon as one is hidden. Move
 * freezes the bar's rectangle until Leave, and hit tests and Draw take their origin from it
 * meanwhile. Press refreshes the button states, finds the hit and passes it to ClickButton, which
 * offers it to the published OnClick before the default action. Draw records whether it
 * highlighted a button, and Leave reads that to decide on a repaint.
 */
#include "scope/SLToolBar.h"

#include <algorithm>
#include <utility>

#include "platform/vcl/Canvas.h"

namespace {

// The right and bottom edges are outside, so an empty rectangle, which ButtonRect returns for a
// button that is not shown, contains no point.
bool Inside(const TSLPixelRect& r, vcl::TPoint p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Sets a flag for as long as it lives and puts the old value back after,
// also when a handler throws.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag), old_(std::exchange(flag, true)) {}
  ~FlagScope() { flag_ = old_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool old_;
};

}  // namespace

// --- TSLDisplayToolBarButton -------------------------------------------------

const vcl::ClassInfo& TSLDisplayToolBarButton::StaticClass() {
  using C = TSLDisplayToolBarButton;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLDisplayToolBarButton", &TSLViewSettings::StaticClass())
          .Property("Visible", &C::Visible, &C::SetVisible, true)
          .Event("OnClick", &C::OnClick)
          .Build();
  return info;
}

// ClickButton does not come through here: it raises OnClick itself, with the published button as
// sender and under its own guard against nested clicks.
bool TSLDisplayToolBarButton::Click(vcl::TObject* sender) {
  bool handled = false;
  OnClick(sender, handled);
  return handled;
}

// --- TSLBasicDisplayToolBar: settings -----------------------------------------

TSLBasicDisplayToolBar::TSLBasicDisplayToolBar(vcl::TPersistent* owner,
                                               std::shared_ptr<TOWLock> lock)
    : TSLViewSettings(owner, std::move(lock)) {}

const vcl::ClassInfo& TSLBasicDisplayToolBar::StaticClass() {
  using C = TSLBasicDisplayToolBar;
  // Built once, on the first call. The last argument of each property repeats the field's
  // initialiser in the header, so the two must be changed together.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLBasicDisplayToolBar", &TSLViewSettings::StaticClass())
          .Property("Visible", &C::Visible, &C::SetVisible, true)
          .Property("AutoHide", &C::AutoHide, &C::SetAutoHide, true)
          .Property("GlyphColor", &C::GlyphColor, &C::SetGlyphColor, vcl::TColor{0x00FFFF})
          .Property("BorderColor", &C::BorderColor, &C::SetBorderColor, vcl::TColor{0x008000})
          .Property("ButtonColor", &C::ButtonColor, &C::SetButtonColor, vcl::TColor{0})
          .Property("MouseOverBorderColor", &C::MouseOverBorderColor, &C::SetMouseOverBorderColor,
                    vcl::TColor{0x00FF00})
          .Property("MouseOverButtonColor", &C::MouseOverButtonColor, &C::SetMouseOverButtonColor,
                    vcl::TColor{0x008000})
          .Property("MouseDownBorderColor", &C::MouseDownBorderColor, &C::SetMouseDownBorderColor,
                    vcl::TColor{0x00FFFF})
          .Property("MouseDownButtonColor", &C::MouseDownButtonColor, &C::SetMouseDownButtonColor,
                    vcl::TColor{0x008080})
          .Property("DisabledColor", &C::DisabledColor, &C::SetDisabledColor,
                    vcl::TColor{0x008000})
          .Property("Cursor", &C::Cursor, &C::SetCursor, vcl::TCursor{-21})
          .Build();
  return info;
}

void TSLBasicDisplayToolBar::SetColour(vcl::TColor& field, vcl::TColor value) {
  // The lists are recoloured by the next drawing, once, from the colours
  // it finds; forgetting them here makes sure that happens.
  TOWSimpleWriteLockSection section;
  // The write check comes first, so the field is compared only once access is granted. An equal
  // value neither discards the images nor reports a change.
  if (!WriteAllowed(section) || field == value) return;
  field = value;
  FImages.Invalidate();
  Changed();
}

int TSLBasicDisplayToolBar::AddButton(int glyph, TSLDisplayToolBarButton* button,
                                      std::function<void()> action) {
  // The position in the list is also the order on screen. The published button is held as a plain
  // pointer, so it must outlive its use by the toolbar.
  TSLDisplayIntToolBarButton b;
  b.glyph = glyph;
  b.button = button;
  b.action = std::move(action);
  FButtons.push_back(std::move(b));
  return ButtonCount() - 1;
}

// --- Layout -------------------------------------------------------------------

int TSLBasicDisplayToolBar::VisibleCount() const {
  // Only the internal flag counts here, not the published Visible. With four buttons in one row
  // and one hidden by its published Visible, the bar stays 68 pixels wide and the last place is
  // empty.
  return static_cast<int>(std::count_if(FButtons.begin(), FButtons.end(),
                                        [](const auto& b) { return b.visible; }));
}

int TSLBasicDisplayToolBar::PerRow() const {
  // Rounded up: with fewer visible buttons than rows (or a count that
  // does not divide) the plain quotient would put 0 buttons in a row and
  // leave the toolbar without width.
  const int n = VisibleCount();
  const int rows = std::max(Rows(), 1);
  // Five buttons in two rows give (5 + 1) / 2 = 3 per row; two buttons in three rows give (2 + 2)
  // / 3 = 1.
  return n == 0 ? 0 : (n + rows - 1) / rows;
}

vcl::TSize TSLBasicDisplayToolBar::Size() const {
  const int n = VisibleCount();
  if (n == 0) return {0, 0};
  const int perRow = PerRow();
  // Derived from PerRow rather than Rows, so empty rows drop out: five buttons at three per row
  // make two rows, 51 x 35 pixels. An override of PerRow must not return 0 while a button is
  // visible, since it divides here.
  const int rows = (n + perRow - 1) / perRow;
  return {perRow * kButtonPitch, rows * kButtonPitch + 1};
}

void TSLBasicDisplayToolBar::PlaceFromCorner(const TSLPixelRect& host, bool fromRight,
                                             bool fromBottom, int cx, int cy) {
  // The size depends on which buttons are visible, so call this again after that changes. With
  // host.right 400, cx 5 and a width of 51, the left edge lands at 344. While the bar is hovered
  // the new origin has no effect until the mouse leaves.
  const vcl::TSize size = Size();
  FOrigin.x = fromRight ? host.right - cx - size.cx : host.left + cx;
  FOrigin.y = fromBottom ? host.bottom - cy - size.cy : host.top + cy;
}

TSLPixelRect TSLBasicDisplayToolBar::CurrentRect() const {
  const vcl::TSize size = Size();
  return {FOrigin.x, FOrigin.y, FOrigin.x + size.cx, FOrigin.y + size.cy};
}

TSLPixelRect TSLBasicDisplayToolBar::BoundsRect() const {
  return FHovered ? FFrozen : CurrentRect();
}

TSLPixelRect TSLBasicDisplayToolBar::ButtonRect(int index) const {
  if (index < 0 || index >= ButtonCount() || !FButtons[index].Shown()) return {};
  // Keeps the division and remainder below defined should PerRow give 0.
  const int perRow = std::max(PerRow(), 1);
  int k = 0;  // the button's place among the shown ones
  for (int i = 0; i < index; ++i) k += FButtons[i].Shown() ? 1 : 0;
  const vcl::TPoint o = DrawOrigin();
  // With origin (100, 50), three per row and k = 4, the button is in column 1 of row 1, at (117,
  // 67).
  const int left = o.x + (k % perRow) * kButtonPitch;
  const int top = o.y + (k / perRow) * kButtonPitch;
  return {left, top, left + kButtonSize, top + kButtonSize};
}

int TSLBasicDisplayToolBar::ButtonAt(vcl::TPoint p) const {
  // Disabled buttons are found too, while the one-pixel gaps between buttons give -1.
  for (int i = 0; i < ButtonCount(); ++i) {
    if (Inside(ButtonRect(i), p)) return i;
  }
  return -1;
}

bool TSLBasicDisplayToolBar::Contains(vcl::TPoint p) const { return Inside(BoundsRect(), p); }

// --- Mouse --------------------------------------------------------------------

TSLToolBarMouseResult TSLBasicDisplayToolBar::Move(vcl::TPoint p) {
  TSLToolBarMouseResult result;
  // A bar that becomes unavailable under the mouse counts as left, so the next move releases the
  // frozen rectangle and restores the cursor.
  const bool inside = Available() && Inside(BoundsRect(), p);
  if (inside) {
    if (!FHovered) {
      // Frozen from here on: buttons that appear or go under the mouse
      // must not move the toolbar away from it.
      FFrozen = CurrentRect();
      FHovered = true;
    }
    result.wantsCursor = true;
    // The button under the mouse is not remembered between moves, so each move inside asks for a
    // repaint to bring the highlight up to date.
    result.repaint = true;
  } else if (FHovered) {
    result = Leave();
  }
  return result;
}

TSLToolBarMouseResult TSLBasicDisplayToolBar::Leave() {
  TSLToolBarMouseResult result;
  if (!FHovered) return result;
  FHovered = false;
  result.restoreCursor = true;
  // If the last drawing highlighted nothing, there is no highlight to remove.
  result.repaint = FDrawnHovered;
  return result;
}

void TSLBasicDisplayToolBar::Press(vcl::TPoint p, bool leftButton, bool& handled) {
  if (!leftButton || handled || FClicking || !Available()) return;
  // The enabled flags may be out of date since the last drawing, and the hit test below relies on
  // them.
  UpdateButtons();
  int hit = -1;
  for (int i = 0; i < ButtonCount(); ++i) {
    const TSLDisplayIntToolBarButton& b = FButtons[i];
    if (!b.Shown()) continue;
    // The scan goes on after a hit so that pressed marks left on other shown buttons are cleared.
    // A disabled button is no hit, and handled then stays as it was.
    if (hit < 0 && b.enabled && Inside(ButtonRect(i), p)) {
      hit = i;
    } else if (b.pressed) {
      FButtons[i].pressed = false;
      Repaint();
    }
  }
  if (hit < 0) return;
  // Set before the click runs, so the caller sees the press as taken even if a handler throws.
  handled = true;
  ClickButton(hit);
}

void TSLBasicDisplayToolBar::Release(bool leftButton) {
  if (!leftButton) return;
  bool any = false;
  for (TSLDisplayIntToolBarButton& b : FButtons) {
    if (b.Shown() && b.pressed) {
      b.pressed = false;
      any = true;
    }
  }
  if (any) Repaint();
}

bool TSLBasicDisplayToolBar::ClickButton(int index) {
  if (index < 0 || index >= ButtonCount() || FClicking) return false;
  FlagScope clicking(FClicking);
  // The button list never changes after construction, so the index stays
  // good while handlers run.
  FButtons[index].pressed = true;
  bool handled = false;
  // Declared after the click guard and so destroyed before it: the mark is cleared and the repaint
  // requested while FClicking is still set, also when a handler throws.
  struct Unpress {
    TSLBasicDisplayToolBar& bar;
    int index;
    ~Unpress() {
      // Whatever the handler did (a modal dialog swallowing the release
      // included), the button does not stay down.
      bar.FButtons[index].pressed = false;
      bar.Repaint();
    }
  } unpress{*this, index};
  TSLDisplayToolBarButton* published = FButtons[index].button;
  if (published != nullptr && published->OnClick) {
    // Requested before the handler runs, so the button can be painted as pressed while a dialog is
    // open.
    Repaint();
    published->OnClick(published, handled);
  }
  if (!handled && FButtons[index].action) FButtons[index].action();
  // True means the click was accepted, even if there was neither a handler nor an action to run.
  return true;
}

// --- Drawing ------------------------------------------------------------------

void TSLBasicDisplayToolBar::Draw(vcl::TCanvas& canvas, vcl::TPoint mouse,
                                  vcl::TColor controlColor) {
  UpdateButtons();
  // The colours are matched by position, so their order here matters.
  FImages.Update({FGlyphColor, FBorderColor, FButtonColor, FMouseOverBorderColor,
                  FMouseOverButtonColor, FMouseDownBorderColor, FMouseDownButtonColor,
                  FDisabledColor, controlColor});
  FDrawnHovered = false;
  canvas.Brush().SetStyle(vcl::TBrushStyle::bsSolid);
  canvas.Brush().SetColor(controlColor);
  canvas.Pen().SetStyle(vcl::TPenStyle::psSolid);
  canvas.Pen().SetMode(vcl::TPenMode::pmCopy);
  canvas.Pen().SetWidth(1);
  // The outline has the same colour as the fill, so the square shows no border of its own.
  canvas.Pen().SetColor(controlColor);
  for (int i = 0; i < ButtonCount(); ++i) {
    const TSLPixelRect r = ButtonRect(i);
    if (r.right <= r.left) continue;  // not shown
    const TSLDisplayIntToolBarButton& b = FButtons[i];
    canvas.Rectangle(r.left, r.top, r.right, r.bottom);
    TSLButtonImageKind kind = TSLButtonImageKind::Normal;
    // Tested before the mouse position, so a disabled button is never highlighted and does not set
    // FDrawnHovered.
    if (!b.enabled) {
      kind = TSLButtonImageKind::Disabled;
    } else if (Inside(r, mouse)) {
      // A pressed button shows its mouse-down image only while the mouse is over it; elsewhere it
      // is drawn as normal.
      kind = b.pressed ? TSLButtonImageKind::MouseDown : TSLButtonImageKind::MouseOver;
      FDrawnHovered = true;
    }
    FImages.Draw(canvas, r.left, r.top, kind, b.glyph);
  }
}
