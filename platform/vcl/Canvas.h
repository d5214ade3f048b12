#pragma once

// Drawing with pens, brushes and fonts on an image, with the pixel rules the
// displays were laid out for: no antialiasing anywhere, one-pixel lines on
// exactly the pixels of the classic line algorithm with the end pixel left
// out, rectangles whose right and bottom edges are exclusive, and text
// placed by the top-left corner of its cell.
//
// Everything here belongs to the main thread (Qt's font machinery is used
// for text).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include "platform/vcl/CanvasFonts.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/LineRaster.h"
#include "platform/vcl/PenBrush.h"
#include "platform/vcl/Types.h"

class QPaintDevice;

namespace vcl {

class TBitmap;

// A drawing request the canvas cannot carry out: no device to draw on, a
// device Qt refuses to paint on, or a copy from a canvas without an image.
class ECanvasError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What GetPixel answers for a pixel outside the picture.
inline constexpr TColor clInvalidPixel{-1};

// Draws on a paint device, normally the image of a TBitmap. The QPainter
// behind it starts with the first drawing call and stays active until
// EndPaint; reading the device (other than through Pixels) or resizing it
// needs EndPaint first, which TBitmap does by itself.
class TCanvas {
 public:
  explicit TCanvas(QPaintDevice* device = nullptr);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  // Ends any painting on the old device; clip and pen position are kept.
  void SetDevice(QPaintDevice* device);
  QPaintDevice* Device() const { return device_; }
  // Ends the QPainter so the device can be read, copied or resized. The
  // next drawing call starts a new one with the same state.
  void EndPaint();

  TPen& Pen() { return pen_; }
  TBrush& Brush() { return brush_; }
  TFont& Font() { return font_; }

  // --- Lines -------------------------------------------------------------
  TPoint PenPos() const { return penPos_; }
  void MoveTo(int x, int y);
  // Draws from the pen position to (x, y), end pixel left out, and moves
  // the pen there. A dash pattern continues over consecutive LineTo calls.
  void LineTo(int x, int y);
  // Segments between consecutive points, the last point left out. Leaves
  // the pen position alone.
  void Polyline(std::span<const TPoint> points);

  // --- Shapes (pen outline, brush interior; right and bottom exclusive) --
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const TRect& r) { Rectangle(r.left, r.top, r.right, r.bottom); }
  // A rectangle whose corners are rounded with ellipses of w x h.
  void RoundRect(const TRect& r, int w, int h);
  void Ellipse(int x1, int y1, int x2, int y2);
  // A closed outline, filled by the even-odd rule.
  void Polygon(std::span<const TPoint> points);
  // The brush over the rectangle; nothing for a clear brush.
  void FillRect(const TRect& r);
  // A one-pixel border in the brush colour.
  void FrameRect(const TRect& r);
  // A dotted border that inverts the picture: drawing it again removes it.
  void DrawFocusRect(const TRect& r);

  // --- Pixels -------------------------------------------------------------
  // clInvalidPixel outside the picture or when the device is not an image.
  TColor Pixel(int x, int y) const;
  // Respects the clip; ignores the pen mode.
  void SetPixel(int x, int y, TColor color);

  // --- Text ---------------------------------------------------------------
  // The cell of the text: width of the advance, height ascent + descent.
  TSize TextExtent(std::string_view text);
  int TextWidth(std::string_view text) { return TextExtent(text).cx; }
  int TextHeight(std::string_view text) { return TextExtent(text).cy; }
  // Text in the font colour with the cell's top-left at (x, y); the cell is
  // filled with the brush colour first unless the brush is clear.
  void TextOut(int x, int y, std::string_view text);
  // Text turned counter-clockwise by escapement tenths of a degree about
  // (x, y), which stays the top-left pixel of the unturned cell: at 900 the
  // text reads bottom to top and covers columns x .. x + height - 1 and rows
  // y - width + 1 .. y; at 2700 it reads top to bottom and covers columns
  // x - height + 1 .. x and rows y .. y + width - 1.
  void TextOutRotated(int x, int y, int escapement, std::string_view text);

  // --- Clipping (device pixels) ------------------------------------------
  // The bounding box of the drawable area: the clip region's within the
  // device, or the whole device when nothing clips.
  TRect ClipRect() const;
  bool HasClip() const { return clip_.has_value() || clipBox_.has_value(); }
  void SetClipRect(const TRect& r);
  void IntersectClipRect(const TRect& r);
  void ExcludeClipRect(const TRect& r);
  void SetClipRegion(const QRegion& region);
  void IntersectClipRegion(const QRegion& region);
  void ClearClip();
  // Whether any pixel of r can be drawn.
  bool RectVisible(const TRect& r) const;

  // --- Copies ---------------------------------------------------------------
  // Copies source's pixels in src onto dest, scaled by nearest pixel when
  // the sizes differ. The source canvas must draw on an image.
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& src);
  // The whole bitmap with its top-left at (x, y).
  void Draw(int x, int y, TBitmap& bitmap);
  // An image with its top-left at (x, y), blended by its alpha: fully
  // transparent pixels leave the canvas as it was. Respects the clip.
  void DrawImage(int x, int y, const QImage& image);

 private:
  // The active painter, started when needed; nullptr when the device is
  // an empty image (nothing can be drawn, which is not an error).
  QPainter* Painter();
  QImage* Image() const;
  TRect DeviceRect() const;
  PixelBounds LineBounds() const;
  CanvasFont& CurrentFont();
  // The text's glyphs in the current font and colour with the baseline
  // starting at (x, y).
  void DrawGlyphs(QPainter& p, const CanvasText& text, int x, int y);
  static void UseTextColour(QPainter& p, const QColor& color);
  void ApplyPenMode(QPainter& p) const;
  void DrawSegment(QPainter& p, TPoint from, TPoint to);
  void DrawOutline(std::span<const TPoint> points, bool closed);
  // A quarter-turned text as drawn last, kept so that the labels turned
  // on every repaint are not drawn upright and turned again each time.
  struct TurnedText {
    std::uint64_t font = 0;
    std::string text;
    int angle = 0;
    QRgb ink = 0, background = 0;
    bool opaque = false;
    QImage image;
  };
  const QImage& Turned(const CanvasText& cell, std::string_view text, int angle, bool opaque);

  QPaintDevice* device_ = nullptr;
  QPainter painter_;
  TPen pen_;
  TBrush brush_;
  TFont font_;
  TPoint penPos_;
  std::int64_t dashPhase_ = 0;  // pixels of the pattern used so far
  // The clip: a single rectangle is kept as clipBox_ (a region costs an
  // allocation, and the displays clip to plain rectangles on every
  // repaint), anything else as clip_. At most one of the two is set.
  std::optional<QRegion> clip_;
  std::optional<QRect> clipBox_;
  // The clip as a region, for combining with others.
  QRegion ClipRegion() const;
  bool clipDirty_ = true;
  CanvasFonts fonts_;
  CanvasFont* currentFont_ = nullptr;  // fonts_'s entry for font_, found again on change
  std::vector<TurnedText> turned_;
};

// Rectangles and regions in Qt's terms.
QRect ToQRect(const TRect& r);

}  // namespace vcl
