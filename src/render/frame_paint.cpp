// render/frame_paint.cpp - what the frames that paint with a QPainter share.
#include "render/frame_paint.h"

#include <QAbstractTextDocumentLayout>
#include <QBrush>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QTextOption>

#include <algorithm>

#include "render/fonts.h"

// Turns positions relative to a frame's origin into device pixels and paints shapes, border pieces
// and text with a QPainter. The state's methods add the stored origin themselves, while the free
// functions get an origin or a placed area from the caller. Moves of the viewport add up, so a
// nested one starts from its parent's origin, and the clip is left as it was. FramePaint_DrawShape
// reads its points unchecked, so FramePaint_CanDraw has to accept the shape first.
void FramePaint_State::MoveViewport(int32_t x, int32_t y, uint32_t newWidth, uint32_t newHeight) {
  width = static_cast<int32_t>(newWidth);
  height = static_cast<int32_t>(newHeight);
  originX += x;
  originY += y;
}

QRect FramePaint_State::Place(int32_t x, int32_t y, int32_t placedWidth, int32_t placedHeight) const {
  return QRect(x + originX, y + originY, placedWidth, placedHeight);
}

QRegion FramePaint_State::Area(int32_t x, int32_t y, uint32_t areaWidth, uint32_t areaHeight,
                               const Frame_Shape* shape) const {
  QRegion area(Place(x, y, static_cast<int32_t>(areaWidth), static_cast<int32_t>(areaHeight)));
  if (shape && !shape->IsEmpty()) {
    QPolygon polygon;
    // Entry i of both lists; the x list gives the count, so a shorter y list is read no further than it goes.
    size_t n = std::min(shape->x.size(), shape->y.size());
    for (size_t i = 0; i < n; ++i) polygon << QPoint(shape->x[i] + originX, shape->y[i] + originY);
    // The polygon can only narrow the rectangle; x values without any y values leave an empty
    // region.
    area &= QRegion(polygon, Qt::OddEvenFill);
  }
  return area;
}

// A width of 0 gives Qt's cosmetic pen, one pixel wide under any scaling.
QPen FramePaint_State::Pen(int32_t penWidth, Qt::PenCapStyle cap) const {
  return QPen(QBrush(foreground), penWidth, Qt::SolidLine, cap, Qt::BevelJoin);
}

void FramePaint_SetBrush(QPainter& painter, const Gui_Rgb& colour) {
  QBrush brush(colour.ToQColor(), Qt::SolidPattern);
  painter.setBrush(brush);
  painter.setBackground(brush);
}

bool FramePaint_CanDraw(const Frame_Shape& shape, int32_t kind) {
  if (shape.IsEmpty()) return false;
  size_t n = shape.Count();
  if (shape.y.size() < n) return false;   // the lists are read in parallel: a short y list would be read past its end
  switch (kind) {
    case kShape_Polygon: case kShape_Polyline: return true;
    // The angles sit in entry 2, so two entries are too few; extra entries are ignored.
    case kShape_Pie: case kShape_Arc: return n >= 3;
    case kShape_Ellipse: return n >= 2;
    case kShape_Ring: return n >= 4;
    default: return false;
  }
}

void FramePaint_DrawShape(QPainter& painter, const Frame_Shape& shape, int32_t kind, int32_t ox, int32_t oy) {
  size_t n = shape.Count();
  // Evaluated only by the kinds that have a second entry: a polygon may hold a single point, and
  // reading x[1] up front would run past its end. The origin moves the corner but not the size.
  auto rect = [&]() { return QRect(shape.x[0] + ox, shape.y[0] + oy, shape.x[1], shape.y[1]); };
  switch (kind) {
    case kShape_Polygon:
    case kShape_Polyline: {
      QPolygon points;
      points.reserve(static_cast<qsizetype>(n));
      for (size_t i = 0; i < n; ++i) points << QPoint(shape.x[i] + ox, shape.y[i] + oy);
      if (kind == kShape_Polygon) {
        painter.drawPolygon(points, Qt::OddEvenFill);
      } else {
        painter.drawPolyline(points);
      }
      break;
    }
    // QPainter also counts angles in 1/16 degree, so they pass unchanged: start 0 and sweep 1440
    // make a quarter running counter-clockwise from three o'clock.
    case kShape_Pie: painter.drawPie(rect(), shape.x[2], shape.y[2]); break;
    case kShape_Ellipse: painter.drawEllipse(rect()); break;
    case kShape_Arc: painter.drawArc(rect(), shape.x[2], shape.y[2]); break;
    case kShape_Ring: painter.drawPath(FramePaint_RingPath(shape, ox, oy)); break;
    default: break;
  }
}

QPainterPath FramePaint_RingPath(const Frame_Shape& shape, int32_t ox, int32_t oy) {
  QRectF outer(shape.x[0] + ox, shape.y[0] + oy, shape.x[1], shape.y[1]);
  // Centres the inner box in the outer one: widths 100 and 60 inset it by (100 - 60) / 2 = 20.
  QRectF inner(shape.x[0] + (shape.x[1] - shape.x[3]) / 2 + ox, shape.y[0] + (shape.y[1] - shape.y[3]) / 2 + oy,
               shape.x[3], shape.y[3]);
  // QPainterPath takes whole degrees, unlike the drawPie and drawArc calls, hence the division by
  // 16.
  double start = shape.x[2] / 16.0, sweep = shape.y[2] / 16.0, back = start + sweep;
  // A start of 270 with a sweep of 180 ends at 450, which becomes 90.
  if (back >= 360) back -= 360;
  QPainterPath path;
  path.arcMoveTo(outer, start);
  path.arcTo(outer, start, sweep);
  // arcTo joins the outer arc's end to this arc's start with a straight edge; the negative sweep
  // then returns to the start angle, where closing the path adds the second edge.
  path.arcTo(inner, back, -sweep);
  path.closeSubpath();
  return path;
}

void FramePaint_DrawBorder(QPainter& painter, const QRect& area, int32_t style, int32_t piece, const QColor& colour) {
  if (style == 0) return;
  // The whole area is filled whichever piece is asked for; other non-zero styles draw lines.
  if (style == 2) {
    painter.fillRect(area, colour);
    return;
  }
  int32_t w = area.width(), h = area.height();
  bool rightPiece = piece == kBorder_Right || piece == kBorder_TopRight || piece == kBorder_BottomRight;
  bool bottomPiece = piece == kBorder_Bottom || piece == kBorder_BottomLeft || piece == kBorder_BottomRight;
  // An even side has two middle pixels: right and bottom pieces take the later one, the others the
  // earlier. A width of 10 gives column 5 or 4, a width of 11 gives 5 for both.
  int32_t column = rightPiece ? w : w - 1, row = bottomPiece ? h : h - 1;   // the unhalved values
  int32_t cx = column / 2, cy = row / 2;
  // One device pixel wide with both ends drawn, so that pieces join at
  // corners and crossings (a cosmetic QPainter line leaves out its last pixel).
  auto line = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    painter.fillRect(QRect(QPoint(area.left() + x1, area.top() + y1), QPoint(area.left() + x2, area.top() + y2)),
                     colour);
  };
  switch (piece) {
    case kBorder_Top: case kBorder_Bottom: case kBorder_HorizontalSeparator: line(0, cy, w - 1, cy); break;
    case kBorder_Left: case kBorder_Right: case kBorder_VerticalSeparator: line(cx, 0, cx, h - 1); break;
    case kBorder_TopLeft:
      line(cx, cy, cx, h - 1);
      line(cx, cy, w - 1, cy);
      break;
    case kBorder_TopRight:
      line(cx, cy, cx, h - 1);
      // The vertical arm has already painted the corner pixel, so this one stops at cx - 1; with a
      // column of 1 or less, cx is 0 and nothing lies to its left.
      if (column > 1) line(0, cy, cx - 1, cy);
      break;
    case kBorder_BottomLeft:
      line(cx, cy, w - 1, cy);
      if (row > 1) line(cx, 0, cx, cy - 1);
      break;
    case kBorder_BottomRight:
      if (column > 1) line(0, cy, cx - 1, cy);
      if (row > 1) line(cx, 0, cx, cy - 1);
      break;
    case kBorder_Crossing:
      line(0, cy, w - 1, cy);
      line(cx, 0, cx, h - 1);
      break;
    default: break;   // other pieces draw only the fill
  }
}

void FramePaint_DrawPlainText(QPainter& painter, const QFontMetrics& metrics, int32_t x, int32_t y, int32_t width,
                              int32_t height, const QString& text) {
  if (width <= 0 && height <= 0) {
    // This overload takes the base line, not the top: y 10, leading 2 and ascent 12 put it at 24.
    painter.drawText(QPoint(x, y + metrics.leading() + metrics.ascent()), text);
    return;
  }
  int flags = (width > 0 ? Qt::TextWordWrap : 0) | (height > 0 ? Qt::AlignVCenter : 0);
  painter.drawText(QRect(x, y, width > 0 ? width : 999999, height > 0 ? height : 999999), flags, text);
}

void FramePaint_DrawHtml(QPainter& painter, int32_t width, int32_t height, const QString& html) {
  Screen_TextDocument document;
  // Makes the layout measure fonts at the target device's resolution, which differs between screen
  // and printer.
  document.documentLayout()->setPaintDevice(painter.device());
  // Qt's default margin would shift the text away from the origin.
  document.setDocumentMargin(0);
  document.setDefaultFont(painter.font());
  document.setHtml(html);
  if (width > 0) document.setTextWidth(width);
  if (height > 0) {
    QTextOption option = document.defaultTextOption();
    option.setAlignment(Qt::AlignVCenter);
    document.setDefaultTextOption(option);
  }
  // No clip rectangle is passed, so the height does not cut off longer content.
  document.drawContents(&painter);
}
