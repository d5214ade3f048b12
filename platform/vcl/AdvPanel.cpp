/*
 * Adds a caption bar to a panel by taking a strip off the top of its client area and painting over
 * it. The bar's setters store the value and ask the panel's widget to repaint; those that alter
 * the space taken also realign the child controls, which sends the new ClientRect into the layout.
 * Both classes describe their properties through a ClassInfo built on first use.
 */
#include "platform/vcl/AdvPanel.h"

#include <QLinearGradient>

namespace vcl {

const ClassInfo& TPanelCaption::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TPanelCaption>("TPanelCaption", &TPersistent::StaticClass())
          .Property("Visible", &TPanelCaption::Visible, &TPanelCaption::SetVisible, false)
          .Property("Text", &TPanelCaption::Text, &TPanelCaption::SetText, std::string())
          .Property("Height", &TPanelCaption::Height, &TPanelCaption::SetHeight, 20)
          .Property("Color", &TPanelCaption::Color, &TPanelCaption::SetColor, colors::clHighlight)
          .Property("ColorTo", &TPanelCaption::ColorTo, &TPanelCaption::SetColorTo, colors::clNone)
          .Object("Font", &TPanelCaption::Font)
          .Build();
  return info;
}

TPanelCaption::TPanelCaption(TAdvPanel& panel) : panel_(panel) {
  font_.SetName("Tahoma");
  font_.SetColor(colors::clWhite);
  // Hooked up after the two defaults are set, so that later font edits repaint the bar but these
  // do not.
  font_.OnChange = [this] { Changed(); };
}

void TPanelCaption::SetVisible(bool visible) {
  visible_ = visible;
  panel_.AlignControls();
  Changed();
}

void TPanelCaption::SetText(const std::string& text) {
  text_ = text;
  Changed();
}

void TPanelCaption::SetHeight(int height) {
  height_ = std::max(0, height);
  panel_.AlignControls();
  Changed();
}

void TPanelCaption::SetColor(TColor color) {
  color_ = color;
  Changed();
}

void TPanelCaption::SetColorTo(TColor color) {
  colorTo_ = color;
  Changed();
}

void TPanelCaption::Changed() {
  // Without a widget there is nothing to repaint; the stored values are used at the next Paint.
  if (panel_.Widget() != nullptr) panel_.Widget()->update();
}

const ClassInfo& TAdvPanel::StaticClass() {
  static const ClassInfo info = ClassBuilder<TAdvPanel>("TAdvPanel", &TPanel::StaticClass())
                                    .Object("Caption", &TAdvPanel::CaptionBar)
                                    .Build();
  return info;
}

TAdvPanel::TAdvPanel(TComponent* owner) : TPanel(owner), captionBar_(*this) {}

QRect TAdvPanel::ClientRect() const {
  QRect client = TPanel::ClientRect();
  // Moving the top edge keeps the bottom one, so a 100-pixel-high client with a 20-pixel caption
  // becomes 80 high.
  if (captionBar_.Visible()) client.setTop(client.top() + captionBar_.Height());
  return client;
}

void TAdvPanel::Paint(QPainter& painter) {
  TPanel::Paint(painter);
  if (!captionBar_.Visible()) return;
  const QRect bar(0, 0, Surface()->width(), captionBar_.Height());
  // clNone as the second colour means a plain fill instead of a left-to-right gradient.
  if (captionBar_.ColorTo() == colors::clNone) {
    painter.fillRect(bar, ToQColor(captionBar_.Color()));
  } else {
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, ToQColor(captionBar_.Color()));
    gradient.setColorAt(1, ToQColor(captionBar_.ColorTo()));
    painter.fillRect(bar, gradient);
  }
  painter.setFont(captionBar_.Font()->ToQFont());
  painter.setPen(ToQColor(captionBar_.Font()->Color()));
  painter.drawText(bar.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(captionBar_.Text()));
}

}  // namespace vcl
