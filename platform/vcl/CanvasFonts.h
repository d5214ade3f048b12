#pragma once

// What a canvas keeps per font so that drawing the same labels on every
// repaint costs no font set-up, no text layout and no heap allocation: the
// Qt font and its metrics, and per text its Qt string, its cell and its
// laid-out glyphs. A display draws with a handful of fonts and a few dozen
// texts; the caches are bounded so that ever-changing texts (a running
// value) cannot make them grow without end.
//
// Main thread only, like the canvas.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QList>
#include <QString>

#include "platform/vcl/Graphics.h"

class QPaintDevice;

namespace vcl {

// One text in one font.
struct CanvasText {
  QString text;
  int width = 0;   // the advance
  int height = 0;  // ascent + descent
  int ascent = 0;
  // The glyphs laid out once, placed relative to the start of the
  // baseline, drawn again without a new layout.
  QList<QGlyphRun> glyphs;
};

class CanvasFont {
 public:
  // The font as Qt draws it (no antialiasing), measured for device (a null
  // device measures for the screen).
  CanvasFont(const TFont& font, QPaintDevice* device);

  // Whether font draws as this one; the colour does not matter.
  bool Matches(const TFont& font) const;
  const QFont& Font() const { return font_; }
  // Tells this font from any other made before or after it.
  std::uint64_t Serial() const { return serial_; }
  // The text, laid out and measured on first use.
  const CanvasText& Text(std::string_view text);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  static constexpr std::size_t kMaxTexts = 512;

  QPaintDevice* device_;
  std::uint64_t serial_;
  std::string name_;
  int height_ = 0;
  TFontStyles style_;
  TFontCharset charset_;
  QFont font_;
  QFontMetrics metrics_;
  std::unordered_map<std::string, CanvasText, Hash, std::equal_to<>> texts_;
};

// The fonts a canvas has drawn with, the most recent few kept.
class CanvasFonts {
 public:
  // The entry for font, made when there is none; stays valid until the
  // next call or Clear.
  CanvasFont& For(const TFont& font, QPaintDevice* device);
  // A new device may measure differently.
  void Clear() { fonts_.clear(); }

 private:
  static constexpr std::size_t kMaxFonts = 8;
  std::vector<std::unique_ptr<CanvasFont>> fonts_;  // the most recent last
};

}  // namespace vcl
