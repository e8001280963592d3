// render/control_gripband.cpp - the grip band's handles, drag and painting.
#include "render/control_gripband.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <cmath>

namespace {

// Resizes the widget itself while the user drags one of the small squares on its border. A press
// stores the square's kind and the scene position, each move turns the distance from that position
// into a new geometry, and the release reports the result and ends the drag. Painting and hit
// testing both take the squares from Handles, so what is drawn is what can be gripped. While no
// handle is pressed, moves only choose the cursor.
constexpr int kHandle = 8;

// Halves away from zero, as the band's geometry is rounded.
int Round(double value) { return static_cast<int>(std::lround(value)); }

Qt::CursorShape CursorOf(int32_t kind) {
  switch (kind) {
    case 1:
    case 2: return Qt::SizeFDiagCursor;
    case 3:
    case 8: return Qt::SizeVerCursor;
    case 4:
    case 7: return Qt::SizeBDiagCursor;
    case 5:
    case 6: return Qt::SizeHorCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace

Control_GripBand::Control_GripBand(QWidget* editor) : Control_ResizableWidget(editor) {
  // Without tracking, moves arrive only while a button is down and the cursor would not follow the
  // handles on hovering.
  setMouseTracking(true);
  setMinimumSize(kHandle, kHandle);
  hide();
}

std::map<int32_t, QRect> Control_GripBand::Handles() const {
  int w = width(), h = height();
  std::map<int32_t, QRect> handles;
  handles[1] = QRect(w - kHandle, h - kHandle, kHandle, kHandle);
  handles[2] = QRect(0, 0, kHandle, kHandle);
  // At w = 24 the square covers 8 to 15, exactly between the corner squares at 0 to 7 and 16 to
  // 23; at 23 it would overlap one.
  if (w > 23) handles[3] = QRect(w / 2 - 4, 0, kHandle, kHandle);
  handles[4] = QRect(w - kHandle, 0, kHandle, kHandle);
  if (h > 23) {
    handles[5] = QRect(0, h / 2 - 4, kHandle, kHandle);
    handles[6] = QRect(w - kHandle, h / 2 - 4, kHandle, kHandle);
  }
  handles[7] = QRect(0, h - kHandle, kHandle, kHandle);
  if (w > 23) handles[8] = QRect(w / 2 - 4, h - kHandle, kHandle, kHandle);
  return handles;
}

int32_t Control_GripBand::HandleAt(const QPoint& point) const {
  for (const auto& [kind, square] : Handles())
    if (square.contains(point)) return kind;
  return 0;
}

void Control_GripBand::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isVisible()) return;
  QPointF at = event->position();
  int32_t kind = HandleAt(QPoint(Round(at.x()), Round(at.y())));
  if (kind == 0) return;
  pressPosition_ = event->scenePosition();
  pressedHandle_ = kind;
}

void Control_GripBand::mouseMoveEvent(QMouseEvent* event) {
  if (pressedHandle_ == 0) {
    QPointF at = event->position();
    setCursor(CursorOf(HandleAt(QPoint(Round(at.x()), Round(at.y())))));
    return;
  }
  // Scene positions do not shift when setGeometry moves the band under the mouse, as positions
  // within the band would.
  QPointF delta = event->scenePosition() - pressPosition_;
  double dx = delta.x(), dy = delta.y();
  QRect band = geometry();
  double x = band.x(), y = band.y(), w = band.width(), h = band.height();
  switch (pressedHandle_) {
    case 1: w += dx, h += dy; break;
    case 2: x += dx, y += dy, w -= dx, h -= dy; break;
    case 3: y += dy, h -= dy; break;
    case 4: y += dy, h -= dy, w += dx; break;
    case 5: x += dx, w -= dx; break;
    case 6: w += dx; break;
    case 7: x += dx, w -= dx, h += dy; break;
    case 8: h += dy; break;
    default: break;
  }
  QSize least = minimumSize(), most = maximumSize();
  // A refused step leaves pressPosition_ alone, so the distance keeps adding up until the size is
  // allowed again.
  if (w < least.width() || h < least.height()) return;
  if ((most.width() >= 0 && w > most.width()) || (most.height() >= 0 && h > most.height())) return;
  pressPosition_ = event->scenePosition();
  // Kind 2 dragged by 0.5 from x = 10, w = 100 gives 10.5 and 99.5; left becomes 11 and the width
  // Round(99.25) = 99, so the right edge stays at 110.
  int left = Round(x), top = Round(y);
  // What the corner lost to rounding, half of it given to the size.
  double width = w + (x - left) / 2, height = h + (y - top) / 2;
  setGeometry(left, top, Round(width), Round(height));
}

void Control_GripBand::mouseReleaseEvent(QMouseEvent*) {
  if (pressedHandle_ != 0) Q_EMIT ResizeFinished(geometry());
  pressPosition_ = QPointF();
  pressedHandle_ = 0;
  update();
}

void Control_GripBand::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (pressedHandle_ != 0) {
    painter.setPen(QPen(QBrush(colour_), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(QRect(QPoint(0, 0), QPoint(width() - 2, height() - 2)));
  }
  for (const auto& [kind, square] : Handles()) painter.fillRect(square, colour_);
}
