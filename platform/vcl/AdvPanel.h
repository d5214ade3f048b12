#pragma once

// A panel with an optional caption bar across its top. Main thread.

#include "platform/vcl/ExtCtrls.h"

namespace vcl {

class TAdvPanel;

// The caption bar: hidden unless Visible; its own font and colours.
class TPanelCaption : public TPersistent {
 public:
  explicit TPanelCaption(TAdvPanel& panel);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  const std::string& Text() const { return text_; }
  void SetText(const std::string& text);
  int Height() const { return height_; }
  void SetHeight(int height);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TColor ColorTo() const { return colorTo_; }
  void SetColorTo(TColor color);
  TFont* Font() const { return &font_; }

 private:
  void Changed();
  TAdvPanel& panel_;
  bool visible_ = false;
  std::string text_;
  int height_ = 20;
  TColor color_ = colors::clHighlight;
  TColor colorTo_ = colors::clNone;
  mutable TFont font_;
};

class TAdvPanel : public TPanel {
 public:
  explicit TAdvPanel(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Stored as Caption.Text, Caption.Font.Name and so on.
  TPanelCaption* CaptionBar() { return &captionBar_; }

  QRect ClientRect() const override;

 protected:
  void Paint(QPainter& painter) override;

 private:
  friend class TPanelCaption;
  TPanelCaption captionBar_;
};

}  // namespace vcl
