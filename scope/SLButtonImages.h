#pragma once

// The pictures on the scope's toolbar buttons. One strip of 19 glyphs,
// "SL_SCOPE_BUTTONS1G", drawn here in code, is the source of four image
// lists (normal, disabled, mouse over, mouse down) recoloured from the
// toolbar's colours.
//
// The strip speaks in colour roles, which the recolouring relies on:
//   white   $FFFFFF  the symbol                   -> glyph colour
//   grey    $808080  the rounded frame            -> border colour
//   blue    (0,0,255) accents of glyphs 16 and 17 -> border colour (gone when disabled)
//   silver  $C0C0C0  anti-aliasing                -> midpoint of glyph and button colour
//   black   $000000  the background               -> button colour
// Any other pixel (the frame's outer corners) is transparent.
//
// Main thread (Qt images).

#include <array>
#include <memory>
#include <span>
#include <string_view>

#include <QImage>

#include "platform/vcl/Classes.h"
#include "platform/vcl/ImgList.h"

namespace vcl {
class TCanvas;
}

// The glyphs of the strip, by index.
enum TSLButtonGlyph : int {
  sbgArrowDown = 0,
  sbgArrowUp = 1,
  sbgPlay = 2,
  sbgPause = 3,
  sbgZoomIn = 4,
  sbgZoomOut = 5,
  sbgZoomOff = 6,
  sbgPrint = 7,
  sbgSave = 8,
  sbgCopy = 9,
  sbgSetup = 10,
  sbgZoomPrevious = 11,
  sbgZoomNext = 12,
  sbgXYZoom = 13,
  sbgZoomMode = 14,
  sbgPanMode = 15,
  sbgZoomXOnly = 16,
  sbgZoomYOnly = 17,
  sbgReadout = 18,
};

inline constexpr int kSLButtonGlyphSize = 16;
inline constexpr int kSLButtonGlyphCount = 19;
inline constexpr const char* kSLScopeButtonsResource = "SL_SCOPE_BUTTONS1G";

// The bitmap resource of that name: the 304 x 16 strip in 16 colours,
// drawn on first use and kept. A null image for any other name.
QImage SLButtonResource(std::string_view name);
// The same strip, without the look-up.
const QImage& SLScopeButtonStrip();

// The per-channel midpoint of two colours: for red, green and blue the
// smaller value plus half the difference, rounded down. System colours are
// resolved first.
vcl::TColor SLMidpointColor(vcl::TColor a, vcl::TColor b);

// The colour that stands for "transparent" in a recoloured list: the first
// value counting up from $FFFFFE that equals none of the used colours
// (compared as resolved RGB). Past $FFFFFF the count wraps to $000000, so
// there is always an answer, found after at most used.size() + 1 steps.
vcl::TColor SLButtonMaskColor(std::span<const vcl::TColor> used);

// The colours of one recoloured list.
struct TSLButtonColors {
  vcl::TColor glyph;
  vcl::TColor border;
  vcl::TColor button;
  bool accents = true;  // blue pixels take the border colour; else transparent
};

// The strip (or any picture in the same roles) with every pixel replaced
// by its role's colour, and every pixel without a role by mask. Opaque
// RGB32 of the strip's size.
QImage SLRecolorButtonStrip(const QImage& strip, const TSLButtonColors& colors, vcl::TColor mask);

// Everything the four lists are coloured from.
struct TSLButtonImageColors {
  vcl::TColor glyph, border, button;
  vcl::TColor mouseOverBorder, mouseOverButton;
  vcl::TColor mouseDownBorder, mouseDownButton;
  vcl::TColor disabled;
  vcl::TColor control;  // the control's Color, which the mask must avoid too
  bool operator==(const TSLButtonImageColors&) const = default;
};

enum class TSLButtonImageKind { Normal, Disabled, MouseOver, MouseDown };

// The four recoloured lists of one toolbar (TSLDisplayButtonImages).
// Update colours them when the colours differ from the last time, so
// drawing can call it every time at no cost.
class TSLDisplayButtonImages {
 public:
  TSLDisplayButtonImages();

  // Recolours the four lists when colors differ from the last build.
  // Returns true when it did.
  bool Update(const TSLButtonImageColors& colors);
  // Forces the next Update to recolour.
  void Invalidate() { FBuilt = false; }

  const vcl::TImageList& List(TSLButtonImageKind kind) const {
    return *FLists[static_cast<std::size_t>(kind)];
  }
  // The mask colour each list was built with.
  vcl::TColor MaskColor(TSLButtonImageKind kind) const {
    return FMasks[static_cast<std::size_t>(kind)];
  }
  // How often the lists were coloured.
  int BuildCount() const { return FBuildCount; }

  // Draws glyph index of a list with its top-left at (x, y); masked pixels
  // leave the canvas alone. An index outside the list draws nothing.
  void Draw(vcl::TCanvas& canvas, int x, int y, TSLButtonImageKind kind, int index) const;

 private:
  std::array<std::unique_ptr<vcl::TImageList>, 4> FLists;
  std::array<vcl::TColor, 4> FMasks{};
  TSLButtonImageColors FColors{};
  bool FBuilt = false;
  int FBuildCount = 0;
};
