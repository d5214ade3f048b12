#pragma once

// Fonts, cursors and colours as a window description stores them, and their
// Qt equivalents.

#include <functional>
#include <span>
#include <string>

#include <QColor>
#include <QFont>
#include <Qt>

#include "platform/vcl/Classes.h"

namespace vcl {

enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
std::span<const char* const> EnumNames(TFontStyle);
using TFontStyles = TSet<TFontStyle>;

struct TFontCharset {
  int value = 1;  // DEFAULT_CHARSET
  bool operator==(const TFontCharset&) const = default;
};
std::span<const IntIdent> IntIdents(TFontCharset);

struct TCursor {
  int value = 0;  // crDefault
  bool operator==(const TCursor&) const = default;
};
std::span<const IntIdent> IntIdents(TCursor);
inline constexpr int crDefault = 0;
inline constexpr int crHSplit = -14;
inline constexpr int crVSplit = -15;

// A font description. Height follows the stored convention: a negative
// height is the character height in pixels, a positive one the cell height.
class TFont : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  int Height() const { return height_; }
  void SetHeight(int height);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);
  TFontCharset Charset() const { return charset_; }
  void SetCharset(TFontCharset charset);
  int Size() const;  // points at 96 pixels per inch

  void Assign(const TFont& other);
  bool operator==(const TFont& other) const;

  // Told after every change.
  std::function<void()> OnChange;

  QFont ToQFont() const;

 private:
  void Changed();

  std::string name_ = "MS Sans Serif";
  int height_ = -11;
  TColor color_ = colors::clWindowText;
  TFontStyles style_;
  TFontCharset charset_;
};

QColor ToQColor(TColor color);
Qt::CursorShape ToQtCursor(TCursor cursor);

}  // namespace vcl
