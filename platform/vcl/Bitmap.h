#pragma once

// An off-screen picture of 32-bit RGB pixels with its own canvas: the
// displays render into one and copy it to the window in one go.
// Main thread.

#include <QImage>

#include "platform/vcl/Canvas.h"

namespace vcl {

class TBitmap {
 public:
  TBitmap() = default;
  // Throws std::invalid_argument for a negative size and
  // std::runtime_error when the pixels cannot be allocated.
  TBitmap(int width, int height);
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  bool Empty() const { return image_.isNull(); }
  void SetWidth(int width) { SetSize(width, Height()); }
  void SetHeight(int height) { SetSize(Width(), height); }
  // Keeps the pixels that still fit at the top-left; new pixels are white.
  // Same errors as the constructor; on error the bitmap is unchanged.
  void SetSize(int width, int height);

  TCanvas& Canvas() { return canvas_; }
  // The pixels, with painting ended so that they may be read or copied.
  const QImage& Image();

 private:
  QImage image_;
  TCanvas canvas_{&image_};
};

}  // namespace vcl
