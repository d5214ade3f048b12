/*
 * Holds a font description and translates it, along with colours and cursor numbers, into Qt's own
 * types. The TFont setters and Assign store a value only when it differs and then go through
 * Changed, which tells the listener in OnChange. ToQFont builds a new QFont from the stored fields
 * at each call, so nothing cached has to be refreshed. The name tables and StaticClass describe
 * the same values by name to the property code.
 */
#include "platform/vcl/Graphics.h"

#include <cstdlib>

#include <QFontMetrics>
#include <QGuiApplication>

namespace vcl {

// The names stand in the order of the enumerators; a new style needs its name at the matching
// place.
std::span<const char* const> EnumNames(TFontStyle) {
  static constexpr const char* names[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
  return names;
}

std::span<const IntIdent> IntIdents(TFontCharset) {
  static constexpr IntIdent idents[] = {
      {"ANSI_CHARSET", 0}, {"DEFAULT_CHARSET", 1}, {"SYMBOL_CHARSET", 2}, {"OEM_CHARSET", 255}};
  return idents;
}

// ToQtCursor switches on these same numbers, so a cursor added here also needs a case there or it
// shows as an arrow.
std::span<const IntIdent> IntIdents(TCursor) {
  static constexpr IntIdent idents[] = {
      {"crDefault", 0},     {"crArrow", -2},      {"crCross", -3},    {"crIBeam", -4},
      {"crSizeNESW", -6},   {"crSizeNS", -7},     {"crSizeNWSE", -8}, {"crSizeWE", -9},
      {"crUpArrow", -10},   {"crHourGlass", -11}, {"crDrag", -12},    {"crNoDrop", -13},
      {"crHSplit", -14},    {"crVSplit", -15},    {"crNo", -18},      {"crHandPoint", -21},
  };
  return idents;
}

const ClassInfo& TFont::StaticClass() {
  static const ClassInfo info = ClassBuilder<TFont>("TFont", &TPersistent::StaticClass())
                                    .Property("Charset", &TFont::Charset, &TFont::SetCharset)
                                    .Property("Color", &TFont::Color, &TFont::SetColor)
                                    .Property("Height", &TFont::Height, &TFont::SetHeight)
                                    .Property("Name", &TFont::Name, &TFont::SetName)
                                    .Property("Style", &TFont::Style, &TFont::SetStyle)
                                    .Build();
  return info;
}

void TFont::SetName(const std::string& name) {
  if (name_ == name) return;
  name_ = name;
  Changed();
}

void TFont::SetHeight(int height) {
  if (height_ == height) return;
  height_ = height;
  Changed();
}

void TFont::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  if (style_ == style) return;
  style_ = style;
  Changed();
}

void TFont::SetCharset(TFontCharset charset) {
  if (charset_ == charset) return;
  charset_ = charset;
  Changed();
}

// Drops the sign and rounds to the nearest point: the initial height -11 gives (11 * 72 + 48) / 96
// = 840 / 96, which is 8.
int TFont::Size() const { return (std::abs(height_) * 72 + 48) / 96; }

// Copies the fields directly instead of calling the setters, so OnChange runs once, with the whole
// new font in place. The listener itself is not copied.
void TFont::Assign(const TFont& other) {
  if (*this == other) return;
  name_ = other.name_;
  height_ = other.height_;
  color_ = other.color_;
  style_ = other.style_;
  charset_ = other.charset_;
  Changed();
}

bool TFont::operator==(const TFont& other) const {
  return name_ == other.name_ && height_ == other.height_ && color_ == other.color_ &&
         style_ == other.style_ && charset_ == other.charset_;
}

void TFont::Changed() {
  if (OnChange) OnChange();
}

namespace {

// The classic dialog fonts are not on Linux desktops; Liberation Sans has
// the metrics of the fonts the layouts were made with.
void InstallFontSubstitutes() {
  // The static initialiser runs at the first call only, since Qt's substitution table is shared by
  // the whole program.
  static const bool installed = [] {
    for (const char* family : {"MS Sans Serif", "Tahoma", "Arial", "Microsoft Sans Serif"}) {
      QFont::insertSubstitution(family, "Liberation Sans");
    }
    return true;
  }();
  (void)installed;
}

}  // namespace

QFont TFont::ToQFont() const {
  InstallFontSubstitutes();
  QFont font(QString::fromStdString(name_));
  font.setBold(style_.Contains(TFontStyle::fsBold));
  font.setItalic(style_.Contains(TFontStyle::fsItalic));
  font.setUnderline(style_.Contains(TFontStyle::fsUnderline));
  font.setStrikeOut(style_.Contains(TFontStyle::fsStrikeOut));
  // Qt's pixel size is a character height too, so -11 becomes 11 unmeasured.
  if (height_ < 0) {
    font.setPixelSize(-height_);
  } else {
    // A positive height is the whole cell, ascent plus descent: take the
    // largest character height whose cell fits. Without a running Qt
    // application the cell cannot be measured; the internal leading is
    // then taken as a fifth of the cell.
    int pixels = std::max(1, height_ - height_ / 5);
    // The estimate is only the starting point here: a height of 20 starts at 16, then steps down
    // while the cell is too tall and up while the next size still fits. A height of 0 ends at 1.
    if (QGuiApplication::instance() != nullptr) {
      // Each probe changes the font's size, and the last one tried is a size too large, so the
      // result must be set again after the loops.
      const auto cell = [&](int size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        return metrics.ascent() + metrics.descent();
      };
      while (pixels > 1 && cell(pixels) > height_) --pixels;
      while (cell(pixels + 1) <= height_) ++pixels;
    }
    font.setPixelSize(pixels);
  }
  return font;
}

// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128 and blue 255.
QColor ToQColor(TColor color) {
  const std::uint32_t rgb = ColorToRGB(color);
  return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

Qt::CursorShape ToQtCursor(TCursor cursor) {
  switch (cursor.value) {
    case -3: return Qt::CrossCursor;
    case -4: return Qt::IBeamCursor;
    case -6: return Qt::SizeBDiagCursor;
    case -7: return Qt::SizeVerCursor;
    case -8: return Qt::SizeFDiagCursor;
    case -9: return Qt::SizeHorCursor;
    case -10: return Qt::UpArrowCursor;
    case -11: return Qt::WaitCursor;
    case -13: case -18: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case -21: return Qt::PointingHandCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace vcl
