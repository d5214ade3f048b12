#pragma once

// A list of equally sized images (tool-button glyphs). Main thread.

#include <vector>

#include <QImage>
#include <QPainter>

#include "platform/vcl/Classes.h"

namespace vcl {

class TImageList : public TComponent {
 public:
  explicit TImageList(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  int Width() const { return width_; }
  void SetWidth(int width) { width_ = width; }
  int Height() const { return height_; }
  void SetHeight(int height) { height_ = height; }

  int Count() const { return static_cast<int>(images_.size()); }
  // Adds an image, scaled to the list's size when it differs; returns its index.
  int Add(const QImage& image);
  void Clear() { images_.clear(); }
  const QImage& Image(int index) const { return images_.at(static_cast<std::size_t>(index)); }
  // Draws image index with its top-left corner at (x, y); an index outside
  // the list draws nothing. A disabled image is drawn greyed.
  void Draw(QPainter& painter, int x, int y, int index, bool enabled = true) const;

 private:
  int width_ = 16;
  int height_ = 16;
  std::vector<QImage> images_;
};

}  // namespace vcl
