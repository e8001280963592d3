// render/control_frame.cpp - the frame that paints panes inside controls, and the measured extent.
#include "render/control_frame.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextOption>

#include <algorithm>

#include "error/errors.h"
#include "render/fonts.h"
#include "render/screen_q.h"

Control_Extent Control_MeasuredExtent;

Control_Frame::Control_Frame(QPainter* painter, uint8_t trackWidths, const QRect& target)
    : painter_(painter), trackWidths_(trackWidths) {
  state_.fontSpec.Reset();
  state_.width = target.right() - target.left() + 1;
  state_.height = target.bottom() - target.top() + 1;
  state_.originX = target.left();
  state_.originY = target.top();
  state_.clip = QRegion(target);
  if (painter_) {
    painterHadClip_ = painter_->hasClipping();
    painterClip_ = painter_->clipRegion();
    if (!painterClip_.isEmpty()) state_.clip &= painterClip_;
    state_.foreground = painter_->pen().color();
  }
  Gui_Rgb white;
  white.Set(100, 100, 100);
  SetBackground(white);
  state_.pageOffset = 0;
  state_.transparent = false;
  Gui_FontSpec plain;
  plain.Parse(std::string_view());
  SetFont(plain);
}

bool Control_Frame::IsPageSkipped() {
  Error_Raise(7, "render/control", __LINE__);
  return false;
}

void Control_Frame::NewPage() { Error_Raise(7, "render/control", __LINE__); }

void Control_Frame::SetBackground(const Gui_Rgb& colour) {
  if (painter_) {
    QBrush brush(colour.ToQColor(), Qt::SolidPattern);
    painter_->setBrush(brush);
    painter_->setBackground(brush);
  }
  state_.background = colour;
}

void Control_Frame::SetFont(const Gui_FontSpec& font) {
  state_.fontSpec = font;
  if (painter_) painter_->setFont(Screen_GetFont(IsContinuous(), font));
}

void Control_Frame::SetViewport(int32_t x, int32_t y, uint32_t width, uint32_t height) {
  state_.width = static_cast<int32_t>(width);
  state_.height = static_cast<int32_t>(height);
  state_.originX += x;
  state_.originY += y;
}

QRect Control_Frame::Place(int32_t x, int32_t y, int32_t width, int32_t height) const {
  return QRect(x + state_.originX, y + state_.originY, width, height);
}

QRegion Control_Frame::Area(int32_t x, int32_t y, uint32_t width, uint32_t height, const Frame_Shape* shape) const {
  QRegion area(Place(x, y, static_cast<int32_t>(width), static_cast<int32_t>(height)));
  if (shape && !shape->IsEmpty()) {
    QPolygon polygon;
    // Entry i of both lists; the x list gives the count, so a shorter y list is read no further than it goes.
    size_t n = std::min(shape->x.size(), shape->y.size());
    for (size_t i = 0; i < n; ++i) polygon << QPoint(shape->x[i] + state_.originX, shape->y[i] + state_.originY);
    area &= QRegion(polygon, Qt::OddEvenFill);
  }
  return area;
}

void Control_Frame::ClipTo(int32_t x, int32_t y, uint32_t width, uint32_t height, const Frame_Shape* shape) {
  state_.clip &= Area(x, y, width, height, shape);
  state_.painterClipped = true;
  if (painter_) painter_->setClipRegion(state_.clip, Qt::ReplaceClip);
}

void Control_Frame::ClipOut(int32_t x, int32_t y, uint32_t width, uint32_t height, const Frame_Shape* shape) {
  state_.clip -= Area(x, y, width, height, shape);
  state_.painterClipped = true;
  if (painter_) painter_->setClipRegion(state_.clip, Qt::ReplaceClip);
}

QPen Control_Frame::Pen(int32_t width, Qt::PenCapStyle cap) const {
  return QPen(QBrush(state_.foreground), width, Qt::SolidLine, cap, Qt::BevelJoin);
}

void Control_Frame::DrawRect(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t size, int32_t kind) {
  if (!painter_) return;
  QRect rect = Place(x, y, static_cast<int32_t>(width), static_cast<int32_t>(height));
  switch (kind) {
    case 0:
      painter_->setPen(Qt::NoPen);
      painter_->drawRect(rect);
      break;
    case 3: {
      painter_->setPen(Qt::NoPen);
      QBrush previous = painter_->brush();
      painter_->setBrush(QBrush(state_.foreground, Qt::SolidPattern));
      painter_->drawRoundedRect(rect, size, size, Qt::AbsoluteSize);
      painter_->setBrush(previous);
      break;
    }
    case 2:
      painter_->setPen(Pen(static_cast<int32_t>(size), Qt::FlatCap));
      painter_->drawRect(rect);
      break;
    default:
      painter_->setPen(Pen(0, Qt::FlatCap));
      painter_->drawRect(rect);
      break;
  }
}

void Control_Frame::DrawShape(const Frame_Shape& shape, uint32_t penWidth, int32_t kind) {
  if (shape.IsEmpty() || !painter_) return;
  size_t n = shape.Count();
  if (shape.y.size() < n) return;   // the lists are read in parallel: a short y list would be read past its end
  auto enough = [&](size_t needed) { return n >= needed; };
  switch (kind) {
    case kShape_Polygon: case kShape_Polyline: break;
    case kShape_Pie: case kShape_Arc: if (!enough(3)) return; break;
    case kShape_Ellipse: if (!enough(2)) return; break;
    case kShape_Ring: if (!enough(4)) return; break;
    default: return;
  }
  if (penWidth == 0) {
    painter_->setPen(Qt::NoPen);
  } else {
    painter_->setPen(Pen(static_cast<int32_t>(penWidth), Qt::SquareCap));
  }
  bool antialiased = painter_->testRenderHint(QPainter::Antialiasing);
  if (!antialiased) painter_->setRenderHint(QPainter::Antialiasing, true);
  int32_t ox = state_.originX, oy = state_.originY;
  auto rect = [&]() { return QRect(shape.x[0] + ox, shape.y[0] + oy, shape.x[1], shape.y[1]); };
  switch (kind) {
    case kShape_Polygon:
    case kShape_Polyline: {
      QPolygon points;
      points.reserve(static_cast<qsizetype>(n));
      for (size_t i = 0; i < n; ++i) points << QPoint(shape.x[i] + ox, shape.y[i] + oy);
      if (kind == kShape_Polygon) {
        painter_->drawPolygon(points, Qt::OddEvenFill);
      } else {
        painter_->drawPolyline(points);
      }
      break;
    }
    case kShape_Pie: painter_->drawPie(rect(), shape.x[2], shape.y[2]); break;
    case kShape_Ellipse: painter_->drawEllipse(rect()); break;
    case kShape_Arc: painter_->drawArc(rect(), shape.x[2], shape.y[2]); break;
    case kShape_Ring: painter_->drawPath(Screen_RingPath(shape, ox, oy)); break;
    default: break;
  }
  if (!antialiased) painter_->setRenderHint(QPainter::Antialiasing, false);
}

void Control_Frame::DrawBorder(int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t style, int32_t piece) {
  if (!painter_) return;
  QRect area = Place(x, y, static_cast<int32_t>(width), static_cast<int32_t>(height));
  if (style < 2 && !state_.transparent) painter_->fillRect(area, painter_->brush());
  if (style == 0) return;
  if (style == 2) {
    painter_->fillRect(area, state_.foreground);
    return;
  }
  int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  bool rightPiece = piece == kBorder_Right || piece == kBorder_TopRight || piece == kBorder_BottomRight;
  bool bottomPiece = piece == kBorder_Bottom || piece == kBorder_BottomLeft || piece == kBorder_BottomRight;
  int32_t column = rightPiece ? w : w - 1, row = bottomPiece ? h : h - 1;   // the unhalved values
  int32_t cx = column / 2, cy = row / 2;
  // One device pixel wide with both ends drawn, so that pieces join at
  // corners and crossings (a cosmetic QPainter line leaves out its last pixel).
  auto line = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    painter_->fillRect(QRect(QPoint(area.left() + x1, area.top() + y1), QPoint(area.left() + x2, area.top() + y2)),
                       state_.foreground);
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
      if (column > 1) line(0, cy, cx - 1, cy);
      break;
    case kBorder_BottomLeft:
      line(cx, cy, w - 1, cy);
      if (row >= 2) line(cx, 0, cx, cy - 1);
      break;
    case kBorder_BottomRight:
      if (column > 1) line(0, cy, cx - 1, cy);
      if (row >= 2) line(cx, 0, cx, cy - 1);
      break;
    case kBorder_Crossing:
      line(0, cy, w - 1, cy);
      line(cx, 0, cx, h - 1);
      break;
    default: break;   // other pieces draw only the fill
  }
}

void Control_Frame::Extend(int32_t x, int32_t y, int32_t width, int32_t height) {
  Control_Extent& extent = Control_MeasuredExtent;
  int32_t top = y + state_.originY;
  if (extent.verticalEmpty) {
    extent.top = top;
    extent.bottom = top + height;
  } else {
    extent.top = std::min(extent.top, top);
    extent.bottom = std::max(extent.bottom, top + height);
  }
  extent.verticalEmpty = false;
  if (!trackWidths_) return;
  int32_t left = x + state_.originX;
  if (extent.horizontalEmpty) {
    extent.left = left;
    extent.right = left + width;
  } else {
    extent.left = std::min(extent.left, left);
    extent.right = std::max(extent.right, left + width);
  }
  extent.horizontalEmpty = false;
}

void Control_Frame::DrawText(bool html, int32_t x, int32_t y, int32_t width, int32_t height, const QString& text) {
  if (!painter_) {
    const QFont& font = Screen_GetFont(true, state_.fontSpec);
    int32_t measuredWidth = 0, measuredHeight = 0;
    if (html) {
      Screen_TextDocument document;
      document.setDocumentMargin(0);
      document.setDefaultFont(font);
      if (width > 0) document.setTextWidth(width);
      document.setHtml(text);
      measuredWidth = static_cast<int32_t>(document.idealWidth());
      measuredHeight = static_cast<int32_t>(document.size().height());
    } else if (width > 0 || trackWidths_) {
      QFontMetrics metrics(font);
      QRect bounds = metrics.boundingRect(QRect(0, 0, width > 0 ? width : 9999999, 9999999),
                                          width > 0 ? Qt::TextWordWrap : 0, text);
      measuredWidth = bounds.width();
      measuredHeight = bounds.height();
    } else {
      QFontMetrics metrics(font);
      measuredHeight = metrics.height() + metrics.leading();
    }
    Extend(x, y, measuredWidth, measuredHeight);
    return;
  }
  painter_->setPen(state_.foreground);
  int32_t startX = x + state_.originX, startY = y + state_.originY;
  if (html) {
    Screen_TextDocument document;
    document.documentLayout()->setPaintDevice(painter_->device());
    document.setDocumentMargin(0);
    document.setDefaultFont(painter_->font());
    document.setHtml(text);
    if (width > 0) document.setTextWidth(width);
    if (height > 0) {
      QTextOption option = document.defaultTextOption();
      option.setAlignment(Qt::AlignVCenter);
      document.setDefaultTextOption(option);
    }
    painter_->save();
    painter_->translate(startX, startY);
    document.drawContents(painter_);
    painter_->restore();
    return;
  }
  if (width <= 0 && height <= 0) {
    QFontMetrics metrics = painter_->fontMetrics();
    painter_->drawText(QPoint(startX, startY + metrics.leading() + metrics.ascent()), text);
    return;
  }
  int flags = (width > 0 ? Qt::TextWordWrap : 0) | (height > 0 ? Qt::AlignVCenter : 0);
  painter_->drawText(QRect(QPoint(startX, startY), QPoint(startX + (width > 0 ? width - 1 : 999999),
                                                          startY + (height > 0 ? height - 1 : 999999))),
                     flags, text);
}

void Control_Frame::DrawPixmap(int32_t x, int32_t y, uint32_t width, uint32_t height, const QPixmap& pixmap) {
  Extend(x, y, static_cast<int32_t>(width), static_cast<int32_t>(height));
  if (!IsTransparent()) DrawRect(x, y, width, height, 0, 0);
  if (pixmap.isNull() || !painter_) return;
  painter_->drawPixmap(Place(x, y, static_cast<int32_t>(width), static_cast<int32_t>(height)), pixmap);
}

void Control_Frame::Save() { saved_.push_back(state_); }

void Control_Frame::Restore() {
  if (saved_.empty()) return;
  State restored = std::move(saved_.back());
  saved_.pop_back();
  if (painter_) {
    const Gui_Rgb& was = state_.background;
    const Gui_Rgb& now = restored.background;
    if (was.set != now.set || was.red != now.red || was.green != now.green || was.blue != now.blue) {
      QBrush brush(now.ToQColor(), Qt::SolidPattern);
      painter_->setBrush(brush);
      painter_->setBackground(brush);
    }
    if (!(state_.fontSpec == restored.fontSpec)) painter_->setFont(Screen_GetFont(IsContinuous(), restored.fontSpec));
    if (state_.painterClipped && (!restored.painterClipped || state_.clip != restored.clip)) {
      if (restored.painterClipped) painter_->setClipRegion(restored.clip, Qt::ReplaceClip);
      else if (painterHadClip_) painter_->setClipRegion(painterClip_, Qt::ReplaceClip);
      else painter_->setClipping(false);
    }
  }
  state_ = std::move(restored);
}
