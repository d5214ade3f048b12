/*
 * Keeps images in one pixel format and draws them by index, plain or greyed. Add scales to the
 * width and height set at that moment, so set the size first: images already in the list are not
 * scaled again.
 */
#include "platform/vcl/ImgList.h"

namespace vcl {

const ClassInfo& TImageList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TImageList>("TImageList", &TComponent::StaticClass())
          .Property("Width", &TImageList::Width, &TImageList::SetWidth, 16)
          .Property("Height", &TImageList::Height, &TImageList::SetHeight, 16)
          .Build();
  return info;
}

TImageList::TImageList(TComponent* owner) : TComponent(owner) {}

int TImageList::Add(const QImage& image) {
  QImage sized = image.size() == QSize(width_, height_)
                     ? image
                     : image.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  images_.push_back(sized.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  return Count() - 1;
}

void TImageList::Draw(QPainter& painter, int x, int y, int index, bool enabled) const {
  if (index < 0 || index >= Count()) return;
  if (enabled) {
    painter.drawImage(x, y, images_[static_cast<std::size_t>(index)]);
    return;
  }
  // The copy shares its pixels until the first write, which detaches it and leaves the stored
  // image unchanged.
  QImage grey = images_[static_cast<std::size_t>(index)];
  for (int row = 0; row < grey.height(); ++row) {
    for (int col = 0; col < grey.width(); ++col) {
      const QColor c = grey.pixelColor(col, row);
      // Halfway between the grey value and white: black becomes 127, white stays 255. Alpha is
      // kept.
      const int g = (qGray(c.rgb()) + 255) / 2;
      grey.setPixelColor(col, row, QColor(g, g, g, c.alpha()));
    }
  }
  painter.drawImage(x, y, grey);
}

}  // namespace vcl
