// render/control_panes.cpp - the panes of list cells, headers and the empty row: painting, measuring, hits;
// and the vertical grid that lists paint over their cells.
//
// A cell answers three panes: its own, one as wide as the viewport and one
// across all the application's columns. Row-wide panes are painted cell by
// cell, each cell clipped to itself, so the pane shows once across the row;
// the all-columns pane is placed by the header's offset, and where the view
// shows a window of the application's columns it starts at the window's
// first column (the width of a column taken from the sections).
#include <QAbstractItemView>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include "render/control_frame.h"
#include "render/control_header.h"
#include "render/control_list.h"
#include "render/frame.h"
#include "render/model.h"
#include "render/toolkit.h"
#include "type/strings_.h"

namespace {

int32_t Clamped(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN / 2, INT32_MAX / 2));
}

}  // namespace

void Control_ListInstance::DrawCellPanes(bool emptyRow, bool header, bool vertical, int32_t section,
                                         const QModelIndex& index, QPainter* painter, uint8_t trackWidths,
                                         const QStyleOptionViewItem& option, const QRect& rect, bool cell, bool row,
                                         bool all) {
  AutoUnlocker frame;   // the Strings of the panes' evaluation
  const int32_t h = rect.height();
  const int32_t V = row ? GetView()->viewport()->width() : 0;
  const int32_t W = cell ? rect.width() : 0;
  int64_t O = header_->offset();
  int64_t L = 0;
  if (all) {
    L = header_->length();
    const int32_t n = header_->count();
    const int64_t first = FirstColumn();
    if (n > 0 && n != columnCount_) {
      if (!pendingSectionSizes_.isEmpty()) {
        auto entry = pendingSectionSizes_.cbegin();
        const int64_t z = std::abs(entry.value());
        L = columnCount_ * z;
        O += (entry.key() + first) * z - header_->sectionPosition(entry.key());
      } else {
        O += L * first / n;
        L = columnCount_ * L / n;
      }
    }
  }
  const int32_t width = Clamped(L), offset = Clamped(O);

  Model_Panes panes;
  if (emptyRow) {
    panes = model_->PanesForEmpty(section, h, W, V, width);
  } else if (header && vertical) {
    QModelIndex source = ToSource(GetView()->model()->index(section, 0));
    if (source.isValid()) panes = model_->PanesForHeader(true, source.row(), h, W, V, width);
  } else if (header) {
    panes = model_->PanesForHeader(false, section, h, W, V, width);
  } else {
    QModelIndex source = ToSource(index);
    if (source.isValid()) panes = model_->PanesForCell(source, h, W, V, width);
  }
  if (!cell) panes.cell = nullptr;
  if (!row) panes.row = nullptr;
  if (!all) panes.all = nullptr;
  if (!panes.cell && !panes.row && !panes.all) return;

  if (painter) {
    painter->save();
    // Each cell paints only its slice of a pane wider than itself.
    if (panes.row || (header && panes.all)) painter->setClipRect(rect, Qt::IntersectClip);
    if (!header) {
      QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled)  ? QPalette::Disabled
                                   : !(option.state & QStyle::State_Active) ? QPalette::Inactive
                                                                            : QPalette::Active;
      QPalette::ColorRole role = option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text;
      painter->setPen(option.palette.color(group, role));
    }
  }
  auto draw = [&](Pane* pane, const QRect& target) {
    if (!pane) return;
    Control_Frame target_(painter, trackWidths, target);
    target_.SetTransparent(true);
    pane->Draw(target_);
  };
  const int32_t top = rect.top(), bottom = rect.top() + h - 1;
  draw(panes.all, QRect(QPoint(-offset, top), QPoint(width - offset - 1, bottom)));
  draw(panes.row, QRect(QPoint(0, top), QPoint(V - 1, bottom)));
  draw(panes.cell, rect);
  if (painter) painter->restore();
}

int32_t Control_ListInstance::HitPanes(const QPoint& point, const QPoint& origin, bool single, bool right,
                                       const Model_Panes& panes) {
  const int32_t y = point.y() - origin.y();
  if (panes.cell) {
    if (!single) toolTipAnchor_ = origin;
    int32_t answer = SendPaneEvent(single, right, panes.cell, point.x() - origin.x(), y);
    if (answer != -1) return answer;
  }
  if (panes.row) {
    if (!single) toolTipAnchor_.setX(0);
    int32_t answer = SendPaneEvent(single, right, panes.row, point.x(), y);
    if (answer != -1) return answer;
  }
  if (panes.all) {
    const int32_t offset = header_->offset();
    if (!single) toolTipAnchor_.setX(-offset);
    int64_t x = int64_t(point.x()) + offset;
    const int32_t n = header_->count();
    if (n > 0 && n != columnCount_) x += int64_t(header_->length()) * FirstColumn() / n;
    return SendPaneEvent(single, right, panes.all, Clamped(x), y);
  }
  return -1;
}

int32_t Control_ListInstance::SendPaneEvent(bool single, bool right, Pane* pane, int32_t x, int32_t y) {
  AutoUnlocker frame;
  String name = String::FromCString(single && right ? "RIGHTSINGLE" : single ? "SINGLE" : "TOOLTIP");
  return single ? pane->ConsumeMouse(name, x, y) : pane->ConsumeMouse2(name, x, y);
}

void Control_ListInstance::PaintVerticalGrid(QPaintEvent* event) {
  if (!showVerticalGrid_) return;
  const int count = header_->count();
  if (count == 0) return;
  QAbstractItemView* view = GetView();
  QStyleOptionViewItem option = GetViewOptions();
  const QColor colour(static_cast<QRgb>(
      view->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, view)));
  QPainter painter(view->viewport());
  QPen pen(colour, 0);
  pen.setCosmetic(true);
  painter.setPen(pen);
  for (const QRect& r : event->region()) {
    int from = header_->visualIndexAt(r.left()), to = header_->visualIndexAt(r.right());
    if (from < 0) from = 0;
    if (to < 0) to = count - 1;
    for (int v = from; v <= to; ++v) {
      int logical = header_->logicalIndex(v);
      if (logical < 0 || header_->isSectionHidden(logical)) continue;
      int x = header_->sectionViewportPosition(logical) + header_->sectionSize(logical) - 1;
      painter.drawLine(x, r.top(), x, r.bottom());
    }
  }
}
