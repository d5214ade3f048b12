/*
 * Implements the pen and brush settings and reports their changes. Setters and Assign compare
 * first, store what differs and then call Changed, which runs OnChange if a listener is set. The
 * name tables and StaticClass expose the same settings by name, together with their default
 * values.
 */
#include "platform/vcl/PenBrush.h"

#include <algorithm>

namespace vcl {

std::span<const char* const> EnumNames(TPenStyle) {
  static constexpr const char* names[] = {"psSolid",     "psDash",         "psDot",
                                          "psDashDot",   "psDashDotDot",   "psClear"};
  return names;
}

// The order must follow TPenMode exactly, because the names carry no numbers of their own.
std::span<const char* const> EnumNames(TPenMode) {
  static constexpr const char* names[] = {
      "pmBlack",       "pmWhite",      "pmNop",   "pmNot",      "pmCopy",  "pmNotCopy",
      "pmMergePenNot", "pmMaskPenNot", "pmMergeNotPen", "pmMaskNotPen", "pmMerge",
      "pmNotMerge",    "pmMask",       "pmNotMask", "pmXor",    "pmNotXor"};
  return names;
}

std::span<const char* const> EnumNames(TBrushStyle) {
  static constexpr const char* names[] = {"bsSolid",     "bsClear",     "bsHorizontal",
                                          "bsVertical",  "bsFDiagonal", "bsBDiagonal",
                                          "bsCross",     "bsDiagCross"};
  return names;
}

// --- TPen and TBrush ---------------------------------------------------------

const ClassInfo& TPen::StaticClass() {
  // The last argument of each property is its default and equals the member's initial value in the
  // class; change both together.
  static const ClassInfo info =
      ClassBuilder<TPen>("TPen", &TPersistent::StaticClass())
          .Property("Color", &TPen::Color, &TPen::SetColor, colors::clBlack)
          .Property("Mode", &TPen::Mode, &TPen::SetMode, TPenMode::pmCopy)
          .Property("Style", &TPen::Style, &TPen::SetStyle, TPenStyle::psSolid)
          .Property("Width", &TPen::Width, &TPen::SetWidth, 1)
          .Build();
  return info;
}

void TPen::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  Changed();
}

void TPen::SetWidth(int width) {
  // The limit comes before the comparison, so setting 0 on a pen of width 1 counts as no change
  // and tells nobody.
  width = std::max(width, 1);
  if (width_ == width) return;
  width_ = width;
  Changed();
}

void TPen::SetStyle(TPenStyle style) {
  if (style_ == style) return;
  style_ = style;
  Changed();
}

void TPen::SetMode(TPenMode mode) {
  if (mode_ == mode) return;
  mode_ = mode;
  Changed();
}

// Compares all four settings first, then copies them in one go, so a listener is told once and
// never sees a half-copied pen. OnChange stays with its own pen.
void TPen::Assign(const TPen& other) {
  if (color_ == other.color_ && width_ == other.width_ && style_ == other.style_ &&
      mode_ == other.mode_) {
    return;
  }
  color_ = other.color_;
  width_ = other.width_;
  style_ = other.style_;
  mode_ = other.mode_;
  Changed();
}

void TPen::Changed() {
  if (OnChange) OnChange();
}

const ClassInfo& TBrush::StaticClass() {
  // As with the pen, these defaults must match the initial member values.
  static const ClassInfo info =
      ClassBuilder<TBrush>("TBrush", &TPersistent::StaticClass())
          .Property("Color", &TBrush::Color, &TBrush::SetColor, colors::clWhite)
          .Property("Style", &TBrush::Style, &TBrush::SetStyle, TBrushStyle::bsSolid)
          .Build();
  return info;
}

void TBrush::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  Changed();
}

void TBrush::SetStyle(TBrushStyle style) {
  if (style_ == style) return;
  style_ = style;
  Changed();
}

// Assigning an equal brush, or the brush to itself, notifies nobody.
void TBrush::Assign(const TBrush& other) {
  if (color_ == other.color_ && style_ == other.style_) return;
  color_ = other.color_;
  style_ = other.style_;
  Changed();
}

void TBrush::Changed() {
  if (OnChange) OnChange();
}

}  // namespace vcl
