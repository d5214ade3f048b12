/*
 * Keeps fonts and laid-out texts ready between drawing calls. CanvasFonts finds or makes the entry
 * for a font, and that entry converts, measures and lays out a text on its first use, then returns
 * the stored result. Both caches are bounded in different ways: the font list drops its least
 * recently used entry, while the text table is emptied as a whole.
 */
#include "platform/vcl/CanvasFonts.h"

#include <atomic>

#include <QPaintDevice>
#include <QPointF>
#include <QTextLayout>

namespace vcl {

namespace {

QFont DrawingFont(const TFont& font) {
  QFont f = font.ToQFont();
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

// The counter is raised before it is returned, so the first font gets 1 and 0 stays free to mean
// no font.
std::uint64_t NextSerial() {
  static std::atomic<std::uint64_t> serial{0};
  return ++serial;
}

// The glyphs of text on one line, as drawText would lay them out, moved so
// that the baseline starts at (0, 0).
QList<QGlyphRun> LayOut(const QString& text, const QFont& font, QPaintDevice* device) {
  QTextLayout layout(text, font, device);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) return {};
  QList<QGlyphRun> runs = layout.glyphRuns();
  const qreal baseline = line.y() + line.ascent();
  // Qt places glyphs from the top of the layout; with a baseline at 12, a glyph at y 12 moves to
  // 0.
  for (QGlyphRun& run : runs) {
    QList<QPointF> positions = run.positions();
    for (QPointF& p : positions) p.ry() -= baseline;
    run.setPositions(positions);
  }
  return runs;
}

}  // namespace

CanvasFont::CanvasFont(const TFont& font, QPaintDevice* device)
    : device_(device),
      serial_(NextSerial()),
      name_(font.Name()),
      height_(font.Height()),
      style_(font.Style()),
      charset_(font.Charset()),
      font_(DrawingFont(font)),
      metrics_(device != nullptr ? QFontMetrics(font_, device) : QFontMetrics(font_)) {}

bool CanvasFont::Matches(const TFont& font) const {
  return height_ == font.Height() && style_ == font.Style() && charset_ == font.Charset() &&
         name_ == font.Name();
}

const CanvasText& CanvasFont::Text(std::string_view text) {
  if (auto it = texts_.find(text); it != texts_.end()) return it->second;
  // This ends the life of every reference that Text returned earlier.
  if (texts_.size() >= kMaxTexts) texts_.clear();
  CanvasText entry;
  entry.text = QString::fromUtf8(text.data(), qsizetype(text.size()));
  entry.width = metrics_.horizontalAdvance(entry.text);
  entry.ascent = metrics_.ascent();
  entry.height = entry.ascent + metrics_.descent();
  entry.glyphs = LayOut(entry.text, font_, device_);
  return texts_.emplace(std::string(text), std::move(entry)).first->second;
}

CanvasFont& CanvasFonts::For(const TFont& font, QPaintDevice* device) {
  for (std::size_t i = fonts_.size(); i-- > 0;) {
    if (!fonts_[i]->Matches(font)) continue;
    // Only the owning pointer moves, so references to the font itself survive the reordering.
    if (i + 1 != fonts_.size()) {
      // Most recent last, so the fonts a repaint uses stay and old ones go.
      std::unique_ptr<CanvasFont> hit = std::move(fonts_[i]);
      fonts_.erase(fonts_.begin() + static_cast<std::ptrdiff_t>(i));
      fonts_.push_back(std::move(hit));
    }
    return *fonts_.back();
  }
  if (fonts_.size() >= kMaxFonts) fonts_.erase(fonts_.begin());
  fonts_.push_back(std::make_unique<CanvasFont>(font, device));
  return *fonts_.back();
}

}  // namespace vcl
