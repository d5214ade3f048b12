/*
 * Draws lines, shapes, text and image copies on a Qt paint device with the canvas's current pen,
 * brush and font. Drawing calls get their QPainter from Painter(), which starts it when needed,
 * applies a changed clip and resets the composition mode; the painter then stays open until
 * EndPaint(). Thin lines are walked pixel by pixel or run by run and sent out as filled
 * rectangles, while wide lines and curves go to Qt. Text comes from cached glyph runs, and quarter
 * turns from a small cache of turned images. Painter() returns null for a device without area, so
 * callers test it before drawing.
 */
#include "platform/vcl/Canvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QImage>
#include <QPaintDevice>
#include <QTransform>

#include "platform/vcl/Bitmap.h"

namespace vcl {

// --- Helpers -------------------------------------------------------------------

namespace {

// No picture is anywhere near this big; clamping to it keeps Qt's rectangle
// and region arithmetic away from integer overflow.
constexpr int kCoordLimit = 1 << 28;

// Dash patterns of one-pixel pens, in pixels: on, off, on, off, ...
std::span<const int> DashPattern(TPenStyle style) {
  // The arrays are static because the returned span only points at them. Styles without a pattern
  // of their own give an empty span, which DrawSegment takes as a line without gaps.
  static constexpr int dash[] = {18, 6};
  static constexpr int dot[] = {3, 3};
  static constexpr int dashDot[] = {9, 6, 3, 6};
  static constexpr int dashDotDot[] = {9, 3, 3, 3, 3, 3};
  switch (style) {
    case TPenStyle::psDash: return dash;
    case TPenStyle::psDot: return dot;
    case TPenStyle::psDashDot: return dashDot;
    case TPenStyle::psDashDotDot: return dashDotDot;
    default: return {};
  }
}

// Tells whether the pixel at this phase is drawn, by walking the pattern until the phase falls
// inside an entry; even entries are on, odd ones off. With {9, 6, 3, 6} and phase 40, the period
// is 24 and the remainder 16; taking off 9 and 6 leaves 1, which lies in the third entry, so the
// pixel is on. The pattern must not be empty, as the period is a divisor, and the phase must not
// be negative.
bool DashOn(std::span<const int> pattern, std::int64_t phase) {
  int period = 0;
  for (int n : pattern) period += n;
  int at = int(phase % period);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (at < pattern[i]) return i % 2 == 0;
    at -= pattern[i];
  }
  return false;
}

// Maps a pen mode to Qt's raster operation, with the pen as source and the picture as destination.
// pmNop has no operation of its own and would draw like pmCopy here, so the drawing methods return
// before asking for it.
QPainter::CompositionMode CompositionFor(TPenMode mode) {
  using C = QPainter::CompositionMode;
  switch (mode) {
    case TPenMode::pmBlack: return C::RasterOp_ClearDestination;
    case TPenMode::pmWhite: return C::RasterOp_SetDestination;
    case TPenMode::pmNot: return C::RasterOp_NotDestination;
    case TPenMode::pmNotCopy: return C::RasterOp_NotSource;
    case TPenMode::pmMergePenNot: return C::RasterOp_SourceOrNotDestination;
    case TPenMode::pmMaskPenNot: return C::RasterOp_SourceAndNotDestination;
    case TPenMode::pmMergeNotPen: return C::RasterOp_NotSourceOrDestination;
    case TPenMode::pmMaskNotPen: return C::RasterOp_NotSourceAndDestination;
    case TPenMode::pmMerge: return C::RasterOp_SourceOrDestination;
    case TPenMode::pmNotMerge: return C::RasterOp_NotSourceAndNotDestination;
    case TPenMode::pmMask: return C::RasterOp_SourceAndDestination;
    case TPenMode::pmNotMask: return C::RasterOp_NotSourceOrNotDestination;
    case TPenMode::pmXor: return C::RasterOp_SourceXorDestination;
    case TPenMode::pmNotXor: return C::RasterOp_NotSourceXorDestination;
    case TPenMode::pmCopy:
    case TPenMode::pmNop: break;
  }
  return C::CompositionMode_SourceOver;
}

// The table is indexed by the numeric value of the brush style, so its order must follow that of
// the TBrushStyle enumerators.
QBrush ToQBrush(const TBrush& brush) {
  static constexpr Qt::BrushStyle styles[] = {
      Qt::SolidPattern, Qt::NoBrush,         Qt::HorPattern,   Qt::VerPattern,
      Qt::FDiagPattern, Qt::BDiagPattern,    Qt::CrossPattern, Qt::DiagCrossPattern};
  return QBrush(ToQColor(brush.Color()), styles[static_cast<int>(brush.Style())]);
}

// Red goes into the lowest byte and blue into the third, the reverse of QRgb, and alpha is
// dropped. Red 0x12, green 0x34 and blue 0x56 give 0x563412.
TColor FromQRgb(QRgb rgb) {
  return TColor{std::int32_t(qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16))};
}

// Cuts the segment to the box (Liang-Barsky); false when nothing is left.
bool ClipSegment(QPointF& a, QPointF& b, const QRectF& box) {
  // t0 and t1 bound the visible part as fractions of the way from a to b. For a segment from (-10,
  // 0) to (10, 0) and a box from x = 0 to x = 5, the left edge raises t0 to 10 / 20 = 0.5 and the
  // right edge lowers t1 to 15 / 20 = 0.75, which leaves (0, 0) to (5, 0).
  double t0 = 0, t1 = 1;
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double p[] = {-dx, dx, -dy, dy};
  const double q[] = {a.x() - box.left(), box.right() - a.x(), a.y() - box.top(),
                      box.bottom() - a.y()};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this edge: it is either wholly outside it or not limited by it,
    // and dividing by p[i] must be avoided.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  // Both ends are computed from the old a, which the next line overwrites.
  const QPointF start = a;
  a = start + QPointF(dx, dy) * t0;
  b = start + QPointF(dx, dy) * t1;
  return true;
}

// The edges are 64-bit so that callers can add a text size to any int position without overflow.
// Right and bottom are exclusive, so rectangles that merely touch do not intersect.
bool Intersects(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                const TRect& box) {
  return left < box.right && right > box.left && top < box.bottom && bottom > box.top;
}

}  // namespace

// TRect excludes its right and bottom edges, while QRect stores the last pixel inside, hence the -
// 1: (0, 0, 10, 5) becomes the corners (0, 0) and (9, 4), again 10 x 5 pixels. Empty or inverted
// input gives a null QRect.
QRect ToQRect(const TRect& r) {
  if (r.IsEmpty()) return QRect();
  const auto c = [](int v) { return std::clamp(v, -kCoordLimit, kCoordLimit); };
  return QRect(QPoint(c(r.left), c(r.top)), QPoint(c(r.right) - 1, c(r.bottom) - 1));
}

// --- TCanvas: state -------------------------------------------------------------

TCanvas::TCanvas(QPaintDevice* device) : device_(device) {
  // Lines, shapes and text hand the painter the current pen, brush and
  // colours on every call, so only what is costly to rebuild is cached:
  // the Qt fonts with their measured texts. A new pen starts its dash
  // pattern afresh.
  font_.OnChange = [this] { currentFont_ = nullptr; };
  pen_.OnChange = [this] { dashPhase_ = 0; };
}

TCanvas::~TCanvas() { EndPaint(); }

// Text caches belong to the device they were measured for, so a new device drops them all. Setting
// the same device again changes nothing and leaves a running painter open.
void TCanvas::SetDevice(QPaintDevice* device) {
  if (device == device_) return;
  // Painting has to end while device_ still names the device the painter is open on.
  EndPaint();
  device_ = device;
  // currentFont_ points at an entry of fonts_, so it must not outlive the Clear() below.
  currentFont_ = nullptr;
  fonts_.Clear();
  turned_.clear();
}

// May be called at any time, also when no painter is open. The clip is marked dirty because the
// next painter starts without one.
void TCanvas::EndPaint() {
  if (painter_.isActive()) painter_.end();
  clipDirty_ = true;
}

// Returns the painter ready for use, or null when the device has no pixels, which is not an error.
// A missing device, or one that Qt refuses to paint on, throws ECanvasError.
QPainter* TCanvas::Painter() {
  if (device_ == nullptr) throw ECanvasError("The canvas has no device to draw on");
  if (!painter_.isActive()) {
    if (device_->width() <= 0 || device_->height() <= 0) return nullptr;
    if (!painter_.begin(device_)) throw ECanvasError("Qt cannot paint on the canvas's device");
    painter_.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                                QPainter::SmoothPixmapTransform,
                            false);
    clipDirty_ = true;
  }
  if (clipDirty_) {
    if (clipBox_) {
      // An empty box means that nothing may be drawn, unlike no box at all, which means no
      // clipping.
      if (clipBox_->isEmpty()) {
        painter_.setClipRegion(QRegion());
      } else {
        painter_.setClipRect(*clipBox_);
      }
    } else if (clip_) {
      painter_.setClipRegion(*clip_);
    } else {
      painter_.setClipping(false);
    }
    clipDirty_ = false;
  }
  // Reset on every call, so that a raster mode set by one drawing method does not leak into the
  // next. A method that wants another mode must therefore set it after calling Painter().
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  return &painter_;
}

// Null when the device is missing or is not a QImage; Pixel and CopyRect depend on that to detect
// canvases they cannot read.
QImage* TCanvas::Image() const { return dynamic_cast<QImage*>(device_); }

TRect TCanvas::DeviceRect() const {
  if (device_ == nullptr) return {};
  return {0, 0, device_->width(), device_->height()};
}

// The same area as ClipRect() but with inclusive right and bottom, as the line walker expects. An
// empty clip gives limits of -1 on the right and bottom, below the 0 on the left and top, so loops
// over them do not run.
PixelBounds TCanvas::LineBounds() const {
  const TRect r = ClipRect();
  return {r.left, r.top, r.right - 1, r.bottom - 1};
}

// The lookup is repeated only after a change of font or device has cleared the pointer.
CanvasFont& TCanvas::CurrentFont() {
  if (currentFont_ == nullptr) currentFont_ = &fonts_.For(font_, device_);
  return *currentFont_;
}

// Text is drawn with the pen's brush; a new QPen costs an allocation, so
// the pen is left alone when it already draws in the colour.
void TCanvas::UseTextColour(QPainter& p, const QColor& color) {
  const QPen& pen = p.pen();
  if (pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern &&
      pen.color() == color) {
    return;
  }
  p.setPen(color);
}

// The runs carry their own font (and its underline and strike-out), so the
// painter's font is never needed.
void TCanvas::DrawGlyphs(QPainter& p, const CanvasText& text, int x, int y) {
  for (const QGlyphRun& run : text.glyphs) p.drawGlyphRun(QPointF(x, y), run);
}

// --- Clipping ---------------------------------------------------------------------

QRegion TCanvas::ClipRegion() const {
  if (clipBox_) return QRegion(*clipBox_);
  return clip_ ? *clip_ : QRegion(ToQRect(DeviceRect()));
}

// The clip is cut to the device here, and a region is reduced to its bounding box, so the result
// may include pixels that the region itself leaves out. That is enough for limiting work; the
// painter still applies the exact clip.
TRect TCanvas::ClipRect() const {
  const QRect device = ToQRect(DeviceRect());
  const QRect r = clipBox_ ? *clipBox_ & device : clip_ ? clip_->boundingRect() & device : device;
  if (r.isEmpty()) return {};
  return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

// At most one of clip_ and clipBox_ is set: each setter clears the other. The painter learns of
// the change on the next call to Painter().
void TCanvas::SetClipRegion(const QRegion& region) {
  clip_ = region;
  clipBox_.reset();
  clipDirty_ = true;
}

// Without a clip the new region is taken whole, not cut to the device's present size.
void TCanvas::IntersectClipRegion(const QRegion& region) {
  SetClipRegion(HasClip() ? ClipRegion() & region : region);
}

void TCanvas::SetClipRect(const TRect& r) {
  clipBox_ = ToQRect(r);
  clip_.reset();
  clipDirty_ = true;
}

void TCanvas::IntersectClipRect(const TRect& r) {
  if (!HasClip()) {
    SetClipRect(r);
  } else if (clipBox_) {
    clipBox_ = *clipBox_ & ToQRect(r);  // two rectangles meet in a rectangle
    clipDirty_ = true;
  } else {
    IntersectClipRegion(QRegion(ToQRect(r)));
  }
}

// With no clip set, this starts from the whole device. The result is kept as a region even if a
// plain box was set, since cutting a hole may leave a shape that is no rectangle.
void TCanvas::ExcludeClipRect(const TRect& r) {
  SetClipRegion(ClipRegion() - QRegion(ToQRect(r)));
}

void TCanvas::ClearClip() {
  clip_.reset();
  clipBox_.reset();
  clipDirty_ = true;
}

bool TCanvas::RectVisible(const TRect& r) const {
  const QRect target = ToQRect(r);
  // A region is tested itself and not through its bounding box, so a rectangle lying entirely in
  // one of its holes counts as hidden.
  if (!clip_) {
    const QRect device = ToQRect(DeviceRect());
    return (clipBox_ ? *clipBox_ & device : device).intersects(target);
  }
  const QRegion device(ToQRect(DeviceRect()));
  return (*clip_ & device).intersects(target);
}

// --- Lines --------------------------------------------------------------------------

void TCanvas::MoveTo(int x, int y) {
  penPos_ = {x, y};
  dashPhase_ = 0;
}

// The pen position moves even when nothing is drawn, so the following LineTo starts in the right
// place.
void TCanvas::LineTo(int x, int y) {
  const TPoint from = penPos_;
  penPos_ = {x, y};
  QPainter* p = Painter();
  if (p == nullptr || pen_.Style() == TPenStyle::psClear || pen_.Mode() == TPenMode::pmNop) {
    // The pattern moves on by the undrawn steps as well, so that skipping a segment does not shift
    // the dashes of the next one.
    dashPhase_ += LineWalk(from, penPos_).Steps();
    return;
  }
  ApplyPenMode(*p);
  DrawSegment(*p, from, penPos_);
}

void TCanvas::Polyline(std::span<const TPoint> points) { DrawOutline(points, false); }

void TCanvas::ApplyPenMode(QPainter& p) const { p.setCompositionMode(CompositionFor(pen_.Mode())); }

// Fewer than two points draw nothing. When closed, a last segment joins the final point to the
// first.
void TCanvas::DrawOutline(std::span<const TPoint> points, bool closed) {
  if (points.size() < 2) return;
  QPainter* p = Painter();
  if (p == nullptr || pen_.Style() == TPenStyle::psClear || pen_.Mode() == TPenMode::pmNop) return;
  ApplyPenMode(*p);
  // The outline starts its own dash pattern, which runs on around the corners because DrawSegment
  // advances the phase. Afterwards the old phase returns, so an outline drawn between two LineTo
  // calls does not disturb their dashes.
  const std::int64_t savedPhase = dashPhase_;
  dashPhase_ = 0;
  for (std::size_t i = 1; i < points.size(); ++i) DrawSegment(*p, points[i - 1], points[i]);
  if (closed) DrawSegment(*p, points.back(), points.front());
  dashPhase_ = savedPhase;
}

// One segment with the current pen and composition; advances the dash phase.
void TCanvas::DrawSegment(QPainter& p, TPoint from, TPoint to) {
  const QColor color = ToQColor(pen_.Color());
  if (pen_.Width() > 1) {
    if (from == to) return;
    // Centred on the one-pixel line: Qt fills the pixels whose centres the
    // stroke covers, and pixel (x, y) has its centre at (x + 0.5, y + 0.5).
    QPointF a(from.x + 0.5, from.y + 0.5), b(to.x + 0.5, to.y + 0.5);
    const TRect clip = ClipRect();
    // The cut ends must lie far enough outside the clip for their round caps to stay invisible. A
    // pen of width 5 is cut 7 pixels outside, while its cap reaches only 2.5 pixels past the cut.
    const double margin = pen_.Width() + 2;
    const QRectF box(QPointF(clip.left - margin, clip.top - margin),
                     QPointF(clip.right + margin, clip.bottom + margin));
    if (!ClipSegment(a, b, box)) return;
    p.setPen(QPen(color, pen_.Width(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(a, b);
    return;
  }

  // One-pixel lines are walked here rather than by Qt, whose cosmetic lines
  // differ from the classic ones in the end pixel and in rounding. Pixels
  // go out as runs of one-pixel-thick rectangles, which Qt fills exactly.
  const LineWalk walk(from, to);
  const std::span<const int> pattern = DashPattern(pen_.Style());
  if (pattern.empty()) {
    // Solid: each straight stretch is one rectangle, found without
    // visiting its pixels (a grid line is a single fill).
    walk.ForEachRun(LineBounds(), [&](int x, int y, std::int64_t count, std::int64_t) {
      // A run starts at the first pixel walked, which is the rightmost or lowest one when the line
      // goes left or up. With x = 9 and n = 4 on a leftward line, the rectangle therefore starts
      // at 9 - 4 + 1 = 6 and covers 6 to 9.
      const int n = int(count);
      if (walk.XMajor()) {
        p.fillRect(QRect(walk.MajorSign() > 0 ? x : x - n + 1, y, n, 1), color);
      } else {
        p.fillRect(QRect(x, walk.MajorSign() > 0 ? y : y - n + 1, 1, n), color);
      }
    });
    dashPhase_ += walk.Steps();
    return;
  }
  // Neighbouring drawn pixels are gathered here into one row or column. A gap in the pattern or a
  // step to another row or column paints what has been gathered and starts anew.
  QRect run;
  bool haveRun = false;
  // Clearing haveRun keeps a run from being painted twice, which in pmXor mode would erase it
  // again.
  const auto flush = [&] {
    if (haveRun) p.fillRect(run, color);
    haveRun = false;
  };
  walk.ForEach(LineBounds(), [&](int x, int y, std::int64_t step) {
    if (!pattern.empty() && !DashOn(pattern, dashPhase_ + step)) {
      flush();
      return;
    }
    if (haveRun) {
      if (run.height() == 1 && y == run.top() && (x == run.right() + 1 || x == run.left() - 1)) {
        run = run.united(QRect(x, y, 1, 1));
        return;
      }
      if (run.width() == 1 && x == run.left() && (y == run.bottom() + 1 || y == run.top() - 1)) {
        run = run.united(QRect(x, y, 1, 1));
        return;
      }
      flush();
    }
    run = QRect(x, y, 1, 1);
    haveRun = true;
  });
  // The last run has no following pixel to push it out.
  flush();
  dashPhase_ += walk.Steps();
}

// --- Shapes ----------------------------------------------------------------------------

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  if (x1 == x2 || y1 == y2) return;
  QPainter* p = Painter();
  if (p == nullptr || pen_.Mode() == TPenMode::pmNop) return;
  ApplyPenMode(*p);
  const bool outline = pen_.Style() != TPenStyle::psClear;
  // An outline far outside the picture stays invisible when it is pulled
  // in to just beyond the edge, and Qt never sees huge coordinates.
  const TRect device = DeviceRect();
  const int margin = pen_.Width() + 2;
  x1 = std::clamp(x1, device.left - margin, device.right + margin);
  x2 = std::clamp(x2, device.left - margin, device.right + margin);
  y1 = std::clamp(y1, device.top - margin, device.bottom + margin);
  y2 = std::clamp(y2, device.top - margin, device.bottom + margin);

  if (brush_.Style() != TBrushStyle::bsClear) {
    // The interior only, so that a raster mode touches no pixel twice.
    const TRect inner = outline ? Rect(x1 + 1, y1 + 1, x2 - 1, y2 - 1) : Rect(x1, y1, x2, y2);
    if (!inner.IsEmpty()) p->fillRect(ToQRect(inner), ToQBrush(brush_));
  }
  if (!outline) return;
  if (pen_.Width() > 1) {
    p->setPen(QPen(ToQColor(pen_.Color()), pen_.Width(), Qt::SolidLine, Qt::SquareCap,
                   Qt::MiterJoin));
    p->setBrush(Qt::NoBrush);
    // Half a pixel in from each side puts the stroke on the centres of the edge pixels: x from 0
    // to 10 is stroked from 0.5 to 9.5.
    p->drawRect(QRectF(x1 + 0.5, y1 + 0.5, x2 - x1 - 1, y2 - y1 - 1));
  } else if (x2 - x1 == 1 || y2 - y1 == 1) {
    // In a rectangle one pixel thick, a closed outline would go over the same pixels there and
    // back, and pmXor would cancel itself. A single fill touches each pixel once.
    p->fillRect(ToQRect(Rect(x1, y1, x2, y2)), ToQColor(pen_.Color()));
  } else {
    const TPoint corners[] = {{x1, y1}, {x2 - 1, y1}, {x2 - 1, y2 - 1}, {x1, y2 - 1}};
    DrawOutline(corners, true);
  }
}

// Unlike Rectangle, this does not swap the edges: inverted rectangles and those under two pixels
// in either direction draw nothing. The values w and h are the full width and height of the corner
// ellipse, while Qt takes radii, so w = 10 becomes a radius of 5.
void TCanvas::RoundRect(const TRect& r, int w, int h) {
  if (r.right - r.left < 2 || r.bottom - r.top < 2) return;
  QPainter* p = Painter();
  if (p == nullptr || pen_.Mode() == TPenMode::pmNop) return;
  ApplyPenMode(*p);
  p->setPen(pen_.Style() == TPenStyle::psClear ? QPen(Qt::NoPen) : QPen(ToQColor(pen_.Color()), pen_.Width()));
  p->setBrush(brush_.Style() == TBrushStyle::bsClear ? QBrush(Qt::NoBrush) : ToQBrush(brush_));
  p->drawRoundedRect(QRectF(r.left + 0.5, r.top + 0.5, r.right - r.left - 1, r.bottom - r.top - 1),
                     w / 2.0, h / 2.0);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  if (x1 == x2 || y1 == y2) return;
  QPainter* p = Painter();
  if (p == nullptr || pen_.Mode() == TPenMode::pmNop) return;
  ApplyPenMode(*p);
  p->setBrush(brush_.Style() == TBrushStyle::bsClear ? QBrush(Qt::NoBrush) : ToQBrush(brush_));
  if (pen_.Style() == TPenStyle::psClear) {
    p->setPen(Qt::NoPen);
    // Without an outline the fill uses the full box, not the one drawn in by half a pixel that the
    // outline needs.
    p->drawEllipse(QRectF(x1, y1, x2 - x1, y2 - y1));
    return;
  }
  static constexpr Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                            Qt::DashDotLine, Qt::DashDotDotLine};
  // Qt takes width 0 as a cosmetic pen, one pixel wide under any transform. The pen style is used
  // as an index into the table above, so the table must keep the enum's order; psClear has already
  // returned.
  const bool thin = pen_.Width() <= 1;
  p->setPen(QPen(ToQColor(pen_.Color()), thin ? 0 : pen_.Width(),
                 thin ? styles[static_cast<int>(pen_.Style())] : Qt::SolidLine));
  // A one-pixel outline through the centres of the edge pixels.
  p->drawEllipse(QRectF(x1 + 0.5, y1 + 0.5, x2 - x1 - 1, y2 - y1 - 1));
}

void TCanvas::Polygon(std::span<const TPoint> points) {
  if (points.size() < 2) return;
  QPainter* p = Painter();
  if (p == nullptr || pen_.Mode() == TPenMode::pmNop) return;
  // Two points enclose no area, so only the outline is drawn for them. The fill has no pen of its
  // own, and overlapping parts follow the odd-even rule, which leaves areas enclosed twice
  // unfilled.
  if (brush_.Style() != TBrushStyle::bsClear && points.size() >= 3) {
    ApplyPenMode(*p);
    QPolygon polygon;
    for (TPoint pt : points) {
      polygon << QPoint(std::clamp(pt.x, -kCoordLimit, kCoordLimit),
                        std::clamp(pt.y, -kCoordLimit, kCoordLimit));
    }
    p->setPen(Qt::NoPen);
    p->setBrush(ToQBrush(brush_));
    p->drawPolygon(polygon, Qt::OddEvenFill);
  }
  DrawOutline(points, true);
}

// The pen plays no part here, not even its mode: the painter keeps the normal composition that
// Painter() has set.
void TCanvas::FillRect(const TRect& r) {
  if (brush_.Style() == TBrushStyle::bsClear || r.IsEmpty()) return;
  QPainter* p = Painter();
  if (p == nullptr) return;
  if (brush_.Style() == TBrushStyle::bsSolid) {
    p->fillRect(ToQRect(r), ToQColor(brush_.Color()));  // no QBrush to allocate
  } else {
    p->fillRect(ToQRect(r), ToQBrush(brush_));
  }
}

void TCanvas::FrameRect(const TRect& r) {
  if (brush_.Style() == TBrushStyle::bsClear || r.IsEmpty()) return;
  QPainter* p = Painter();
  if (p == nullptr) return;
  const QBrush brush = ToQBrush(brush_);
  // The top and bottom rows take the full width and the sides only the rows between them, so no
  // pixel is filled twice. A frame of 4 x 3 gets two rows of 4 pixels and one pixel on each side;
  // a height of 1 needs just the top row.
  p->fillRect(ToQRect(Rect(r.left, r.top, r.right, r.top + 1)), brush);
  if (r.Height() > 1) p->fillRect(ToQRect(Rect(r.left, r.bottom - 1, r.right, r.bottom)), brush);
  if (r.Height() > 2) {
    p->fillRect(ToQRect(Rect(r.left, r.top + 1, r.left + 1, r.bottom - 1)), brush);
    if (r.Width() > 1) {
      p->fillRect(ToQRect(Rect(r.right - 1, r.top + 1, r.right, r.bottom - 1)), brush);
    }
  }
}

void TCanvas::DrawFocusRect(const TRect& r) {
  if (r.IsEmpty()) return;
  QPainter* p = Painter();
  if (p == nullptr) return;
  // Exclusive-or with white inverts the colour underneath, so drawing the same rectangle a second
  // time removes it.
  p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  const PixelBounds b = LineBounds();
  const auto dot = [&](int x, int y) {
    // The dots follow canvas coordinates, not the rectangle's corner, so every other pixel is
    // inverted consistently around the corners.
    if ((x + y) % 2 == 0 && x >= b.left && x <= b.right && y >= b.top && y <= b.bottom) {
      p->fillRect(QRect(x, y, 1, 1), Qt::white);
    }
  };
  // Only the stretch of each edge that can be seen is walked.
  for (int x = std::max(r.left, b.left); x <= std::min(r.right - 1, b.right); ++x) {
    dot(x, r.top);
    if (r.Height() > 1) dot(x, r.bottom - 1);
  }
  // The corners belong to the rows drawn above, so the sides begin one pixel in. Together with the
  // checks for a height or width of 1, this keeps a dot from being inverted twice and so
  // vanishing.
  for (int y = std::max(r.top + 1, b.top); y <= std::min(r.bottom - 2, b.bottom); ++y) {
    dot(r.left, y);
    if (r.Width() > 1) dot(r.right - 1, y);
  }
}

// --- Pixels --------------------------------------------------------------------------------

TColor TCanvas::Pixel(int x, int y) const {
  const QImage* image = Image();
  if (image == nullptr || !image->valid(x, y)) return clInvalidPixel;
  return FromQRgb(image->pixel(x, y));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  QPainter* p = Painter();
  if (p == nullptr) return;
  p->fillRect(QRect(x, y, 1, 1), ToQColor(color));
}

// --- Text -----------------------------------------------------------------------------------

TSize TCanvas::TextExtent(std::string_view text) {
  const CanvasText& cell = CurrentFont().Text(text);
  return {cell.width, cell.height};
}

// The point (x, y) is the top-left corner of the text cell; the glyphs sit on a baseline
// cell.ascent pixels lower. Text wholly off the device is skipped before any painting.
void TCanvas::TextOut(int x, int y, std::string_view text) {
  QPainter* p = Painter();
  if (p == nullptr) return;
  const CanvasText& cell = CurrentFont().Text(text);
  if (!Intersects(x, y, std::int64_t(x) + cell.width, std::int64_t(y) + cell.height,
                  DeviceRect())) {
    return;
  }
  if (brush_.Style() != TBrushStyle::bsClear) {
    // The background takes the brush's colour as a solid fill, even if the brush has a pattern.
    p->fillRect(QRect(x, y, cell.width, cell.height), ToQColor(brush_.Color()));
  }
  UseTextColour(*p, ToQColor(font_.Color()));
  DrawGlyphs(*p, cell, x, y + cell.ascent);
}

// Finds or makes the image of a text turned by a quarter, half or three-quarter turn. The angle is
// in tenths of a degree, counterclockwise. The result refers to an entry of turned_, so it must be
// used before another call can remove or move that entry.
const QImage& TCanvas::Turned(const CanvasText& cell, std::string_view text, int angle,
                              bool opaque) {
  const std::uint64_t font = CurrentFont().Serial();
  const QRgb ink = ToQColor(font_.Color()).rgb();
  // Without a background the brush colour has no effect on the image, so a fixed 0 is used in the
  // key; otherwise a change of brush would needlessly miss the cache.
  const QRgb background = opaque ? ToQColor(brush_.Color()).rgb() : 0;
  for (const TurnedText& t : turned_) {
    if (t.font == font && t.angle == angle && t.ink == ink && t.opaque == opaque &&
        t.background == background && t.text == text) {
      return t.image;
    }
  }
  QImage upright(cell.width, cell.height, QImage::Format_ARGB32_Premultiplied);
  if (upright.isNull()) {  // a cell too big to allocate cannot be seen whole anyway
    static const QImage none;
    return none;
  }
  upright.fill(opaque ? QColor::fromRgb(background) : QColor(Qt::transparent));
  {
    // This painter lives in its own block because it has to finish before the image is read for
    // turning.
    QPainter up(&upright);
    up.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing, false);
    up.setPen(QColor::fromRgb(ink));
    DrawGlyphs(up, cell, 0, cell.ascent);
  }
  // A few labels turn on every repaint; the oldest goes when more appear.
  constexpr std::size_t kKept = 8;
  if (turned_.size() >= kKept) turned_.erase(turned_.begin());
  // Qt turns clockwise; 270, 180 and 90 are exact quarter turns for it.
  turned_.push_back({font, std::string(text), angle, ink, background, opaque,
                     upright.transformed(QTransform().rotate(360 - angle / 10))});
  return turned_.back().image;
}

void TCanvas::TextOutRotated(int x, int y, int escapement, std::string_view text) {
  // Brings any angle into 0 to 3599, including negative ones, for which % gives a negative
  // remainder: -900 becomes 2700.
  const int angle = ((escapement % 3600) + 3600) % 3600;
  if (angle == 0) {
    TextOut(x, y, text);
    return;
  }
  QPainter* p = Painter();
  if (p == nullptr) return;
  const CanvasText& cell = CurrentFont().Text(text);
  if (cell.width <= 0 || cell.height <= 0) return;
  const bool opaque = brush_.Style() != TBrushStyle::bsClear;

  if (angle % 900 != 0) {
    // For other angles the coordinate system itself is turned about (x, y) and the cell drawn at
    // its origin. Qt counts clockwise, hence the minus sign. The restore puts the transform back,
    // or all later drawing would be turned too.
    p->save();
    p->translate(x, y);
    p->rotate(-angle / 10.0);
    if (opaque) p->fillRect(QRect(0, 0, cell.width, cell.height), ToQColor(brush_.Color()));
    UseTextColour(*p, ToQColor(font_.Color()));
    DrawGlyphs(*p, cell, 0, cell.ascent);
    p->restore();
    return;
  }

  // Quarter turns: the text is drawn upright into a cell of its own and the
  // cell turned pixel by pixel, so that turned glyphs have exactly the
  // pixels of upright ones.
  const std::int64_t w = cell.width, h = cell.height;
  std::int64_t left = x, top = y;
  // The pixel (x, y) stays the cell's starting corner, whichever way the text runs. A cell of 40 x
  // 12 at (100, 100) turned by 900 runs upwards: its top is 100 - 40 + 1 = 61, and it covers rows
  // 61 to 100 and 12 columns from 100 on.
  if (angle == 900) top = y - w + 1;
  if (angle == 1800) left = x - w + 1, top = y - h + 1;
  if (angle == 2700) left = x - h + 1;
  const std::int64_t turnedW = angle == 1800 ? w : h;
  const std::int64_t turnedH = angle == 1800 ? h : w;
  // Skips hidden text before an image is made for it. Once this test has passed, left and top also
  // fit into an int again for the drawing below.
  if (!Intersects(left, top, left + turnedW, top + turnedH, DeviceRect())) return;
  const QImage& turned = Turned(cell, text, angle, opaque);
  if (!turned.isNull()) p->drawImage(QPoint(int(left), int(top)), turned);
}

// --- Copies -------------------------------------------------------------------------------------

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& src) {
  const QImage* from = source.Image();
  if (from == nullptr) throw ECanvasError("Cannot copy from a canvas that does not draw on an image");
  if (dest.IsEmpty() || src.IsEmpty()) return;
  QPainter* p = Painter();
  if (p == nullptr) return;
  // The source pixels replace those underneath, alpha included, instead of being blended with
  // them.
  p->setCompositionMode(QPainter::CompositionMode_Source);
  if (from == Image()) {
    // Copying within one picture: take the source pixels out first, or the
    // copy may read pixels it has already overwritten.
    p->drawImage(ToQRect(dest), from->copy(ToQRect(src)));
  } else {
    p->drawImage(ToQRect(dest), *from, ToQRect(src));
  }
}

void TCanvas::Draw(int x, int y, TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  CopyRect(Rect(x, y, x + bitmap.Width(), y + bitmap.Height()), bitmap.Canvas(),
           Rect(0, 0, bitmap.Width(), bitmap.Height()));
}

void TCanvas::DrawImage(int x, int y, const QImage& image) {
  if (image.isNull()) return;
  QPainter* p = Painter();
  if (p == nullptr) return;
  // Blended in the normal mode, so transparent parts of the image leave the picture visible,
  // unlike in CopyRect.
  p->drawImage(x, y, image);
}

}  // namespace vcl
