#pragma once

// A plain widget whose painting and mouse handling are given as callbacks,
// for controls that draw themselves (panels, splitters, buttons with lamps).

#include <functional>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QWidget>

namespace vcl {

class PaintedWidget : public QWidget {
 public:
  std::function<void(QPainter&)> onPaint;
  std::function<void(QMouseEvent&)> onMousePress;
  std::function<void(QMouseEvent&)> onMouseMove;
  std::function<void(QMouseEvent&)> onMouseRelease;
  std::function<void(bool inside)> onHover;
  std::function<void(QWheelEvent&)> onWheel;
  std::function<void(QKeyEvent&)> onKeyPress;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!onPaint) return;
    QPainter painter(this);
    onPaint(painter);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (onMousePress) onMousePress(*e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (onMouseMove) onMouseMove(*e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (onMouseRelease) onMouseRelease(*e);
  }
  void wheelEvent(QWheelEvent* e) override {
    if (onWheel) {
      onWheel(*e);
    } else {
      QWidget::wheelEvent(e);
    }
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (onKeyPress) {
      onKeyPress(*e);
    } else {
      QWidget::keyPressEvent(e);
    }
  }
  void enterEvent(QEnterEvent*) override {
    if (onHover) onHover(true);
  }
  void leaveEvent(QEvent*) override {
    if (onHover) onHover(false);
  }
};

// Draws a 3-D frame of the given width: light top-left and dark
// bottom-right when raised, the other way round when lowered.
void DrawBevel(QPainter& painter, QRect rect, bool raised, int width);

}  // namespace vcl
