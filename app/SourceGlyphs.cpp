/*
 * Paints the pictures of the source buttons in code and fills an image list with them, an up and a
 * down version of each. A picture's index follows only from the order of the loop in
 * DrawSourceGlyphs: Triangle comes third there, so it gets 4 and 5. All shapes are fractions of
 * the image's width, which is also used as its height.
 */
#include "app/SourceGlyphs.h"

#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPainterPath>

namespace {

enum class Glyph { Off, Square, Triangle, Sine, File };

// Up glyphs are drawn in dark grey, down glyphs in the green of a lit trace.
QImage DrawGlyph(Glyph glyph, bool down, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels; without this, garbage would show around the strokes.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor ink = down ? QColor(0, 150, 0) : QColor(64, 64, 64);
  p.setPen(QPen(ink, down ? 2.0 : 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const double s = size;
  const double top = s * 0.25, bottom = s * 0.75, mid = s * 0.5;
  QPainterPath path;
  switch (glyph) {
    case Glyph::Off: {
      // The power symbol: a broken ring with a bar through the gap.
      const QRectF ring(s * 0.2, s * 0.22, s * 0.6, s * 0.6);
      p.drawArc(ring, 120 * 16, -240 * 16);
      p.drawLine(QPointF(mid, s * 0.1), QPointF(mid, s * 0.5));
      return image;
    }
    // The traces stay one pixel inside the left and right edges, which leaves room for the pen's
    // width.
    case Glyph::Square:
      path.moveTo(1, bottom);
      path.lineTo(1, top);
      path.lineTo(mid, top);
      path.lineTo(mid, bottom);
      path.lineTo(s - 1, bottom);
      path.lineTo(s - 1, top);
      break;
    case Glyph::Triangle:
      path.moveTo(1, mid);
      path.lineTo(s * 0.25, top);
      path.lineTo(s * 0.75, bottom);
      path.lineTo(s - 1, mid);
      break;
    case Glyph::Sine:
      path.moveTo(1, mid);
      for (int x = 1; x < size; ++x) {
        // Runs from 0 at x = 1 to a full turn at x = size - 1: with size 16, x = 8 gives 7/14 of a
        // turn, back on the middle line. The sine is subtracted below because y grows downwards.
        const double phase = 2 * std::numbers::pi * (x - 1) / (s - 2);
        path.lineTo(x, mid - std::sin(phase) * (mid - top));
      }
      break;
    case Glyph::File: {
      // A page with a folded corner and a small wave on it.
      const double l = s * 0.2, r = s * 0.8, t = s * 0.08, b = s * 0.92, fold = s * 0.25;
      path.moveTo(l, t);
      path.lineTo(r - fold, t);
      path.lineTo(r, t + fold);
      path.lineTo(r, b);
      path.lineTo(l, b);
      path.closeSubpath();
      path.moveTo(r - fold, t);
      path.lineTo(r - fold, t + fold);
      path.lineTo(r, t + fold);
      p.drawPath(path);
      QPainterPath wave;
      wave.moveTo(l + 2, mid + 2);
      wave.cubicTo(mid - 1, s * 0.3, mid + 1, s * 0.9, r - 2, mid + 2);
      p.drawPath(wave);
      return image;
    }
  }
  // Reached by the three waveforms only; Off and File have drawn themselves and returned.
  p.drawPath(path);
  return image;
}

}  // namespace

void DrawSourceGlyphs(vcl::TImageList& images) {
  // Emptied first, so that the indexes start at 0 even if the list already held pictures.
  images.Clear();
  for (Glyph glyph : {Glyph::Off, Glyph::Square, Glyph::Triangle, Glyph::Sine, Glyph::File}) {
    images.Add(DrawGlyph(glyph, false, images.Width()));
    images.Add(DrawGlyph(glyph, true, images.Width()));
  }
}
