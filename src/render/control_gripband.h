// render/control_gripband.h - the grip band: a frame with eight handles over an image of the rich text
// edit, which the user drags to resize that image.
//
// The band is a child of the editor; the editor places it over the image at
// its cursor and gives the image the band's size when a drag ends
// (ResizeFinished). Handle kinds, 8 x 8 pixel squares inside a band of
// width w and height h:
//
//   kind  place          square               cursor
//   1     bottom right   (w - 8, h - 8)       diagonal, top-left to bottom-right
//   2     top left       (0, 0)               diagonal, top-left to bottom-right
//   3     top middle     (w / 2 - 4, 0)       vertical      (only when w > 23)
//   4     top right      (w - 8, 0)           diagonal, bottom-left to top-right
//   5     left middle    (0, h / 2 - 4)       horizontal    (only when h > 23)
//   6     right middle   (w - 8, h / 2 - 4)   horizontal    (only when h > 23)
//   7     bottom left    (0, h - 8)           diagonal, bottom-left to top-right
//   8     bottom middle  (w / 2 - 4, h - 8)   vertical      (only when w > 23)
//
// Every search walks the kinds in ascending order, so where squares overlap
// the lower kind wins.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include <map>

class Control_ResizableWidget : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

 Q_SIGNALS:
  void ResizeFinished(QRect geometry);
};

class Control_GripBand : public Control_ResizableWidget {
 public:
  explicit Control_GripBand(QWidget* editor);

  // The handles of the current geometry, by kind.
  std::map<int32_t, QRect> Handles() const;
  // The first handle (ascending kind) holding the point; 0 for none.
  int32_t HandleAt(const QPoint& point) const;
  int32_t PressedHandle() const { return pressedHandle_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointF pressPosition_;           // scene position of the last accepted drag step; (0, 0): no drag
  int32_t pressedHandle_ = 0;       // the kind being dragged; 0 when none
  QColor colour_ = Qt::blue;        // outline and handles
};
