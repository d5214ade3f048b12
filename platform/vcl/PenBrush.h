#pragma once

// The pen and the brush a canvas draws with, as a window description
// stores them (Color, Width, Style, Mode; Color, Style). Main thread.

#include <functional>
#include <span>

#include "platform/vcl/Classes.h"

namespace vcl {

enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
std::span<const char* const> EnumNames(TPenStyle);

// How pen and brush pixels combine with the picture (the sixteen binary
// raster operations); text, FillRect, pixels and copies always replace.
enum class TPenMode {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
  pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
std::span<const char* const> EnumNames(TPenMode);

enum class TBrushStyle {
  bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross
};
std::span<const char* const> EnumNames(TBrushStyle);

// Width 1 (and 0, which means 1) draws the exact one-pixel lines, in the
// style's dash pattern; wider pens draw solid lines with round ends and
// joins centred on the one-pixel line, whatever their style.
class TPen : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  int Width() const { return width_; }
  void SetWidth(int width);  // below 1 becomes 1
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle style);
  TPenMode Mode() const { return mode_; }
  void SetMode(TPenMode mode);

  void Assign(const TPen& other);

  // Told after every change.
  std::function<void()> OnChange;

 private:
  void Changed();

  TColor color_ = colors::clBlack;
  int width_ = 1;
  TPenStyle style_ = TPenStyle::psSolid;
  TPenMode mode_ = TPenMode::pmCopy;
};

class TBrush : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle style);

  void Assign(const TBrush& other);

  // Told after every change.
  std::function<void()> OnChange;

 private:
  void Changed();

  TColor color_ = colors::clWhite;
  TBrushStyle style_ = TBrushStyle::bsSolid;
};

}  // namespace vcl
