/*
 * Keeps a picture and its canvas in step: a resize ends the canvas's painting, copies the old
 * pixels into a new white image and moves that into image_, the object whose address canvas_
 * holds. Reading through Image() ends painting first as well.
 */
#include "platform/vcl/Bitmap.h"

#include <stdexcept>
#include <string>

#include <QPainter>

namespace vcl {

TBitmap::TBitmap(int width, int height) { SetSize(width, height); }

void TBitmap::SetSize(int width, int height) {
  if (width < 0 || height < 0) {
    throw std::invalid_argument("A bitmap cannot be " + std::to_string(width) + " x " +
                                std::to_string(height) + " pixels");
  }
  if (width == Width() && height == Height()) return;
  // Qt must not keep painting into pixels that are about to be replaced.
  canvas_.EndPaint();
  if (width == 0 || height == 0) {
    image_ = QImage();
    return;
  }
  QImage resized(width, height, QImage::Format_RGB32);
  if (resized.isNull()) {
    throw std::runtime_error("Not enough memory for a bitmap of " + std::to_string(width) +
                             " x " + std::to_string(height) + " pixels");
  }
  resized.fill(Qt::white);
  if (!image_.isNull()) {
    QPainter painter(&resized);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, image_);
  }
  // Replaced only once the new image is complete, so a failed allocation above leaves the old
  // pixels in place.
  image_ = std::move(resized);
}

const QImage& TBitmap::Image() {
  canvas_.EndPaint();
  return image_;
}

}  // namespace vcl
