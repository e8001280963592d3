// render/control_treepaint.cpp - the tree control's painting and its drag and drop.
//
// The tree lets QTreeView paint its rows and adds the grid (also through
// the empty space below the last row), shaded columns below the rows, the
// all-columns panes of each row, the application's empty row, the drop
// indicator (its own, or its coupled list's across its own width), the
// row-limit line and the upkeep of the delegate's height cache. Geometry is
// never changed while painting: a new height goes through a 0 ms timer.
//
// A drop target is tried three times: first the outer quarters of a row
// mean before and after it, then they mean onto it, last the end of the
// top level; the application accepts or refuses each (Control_CanDrop...),
// and a drag ends for the application with exactly one End key event.
#include <QCursor>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>

#include <algorithm>

#include "render/control_bind.h"
#include "render/control_delegate.h"
#include "render/control_header.h"
#include "render/control_proxy.h"
#include "render/control_selection.h"
#include "render/control_tree.h"
#include "render/input.h"
#include "render/model.h"

namespace {

constexpr int kEdge = 16;   // pixels from an edge where a drag scrolls
const QColor kShading(0xF7, 0xF7, 0xF7);

// Sets the flag for the life of the scope, whichever way the handler ends.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  // The flag is cleared, not put back to its former value, so a second scope nested on the same
  // flag would leave the outer one running with false.
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// --- painting ------------------------------------------------------------------------------

void Control_TreeInstance::paintEvent(QPaintEvent* event) {
  // The base class paints the rows first because everything that follows is drawn over them. Each
  // painter opened below lives in its own block, as a widget can have only one active painter at a
  // time.
  QTreeView::paintEvent(event);
  QWidget* port = viewport();
  const int portHeight = port->height();
  QStyleOptionViewItem option = GetViewOptions();
  const QColor grid = QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));

  // The bottom of the last row, found once per paint (viewport coordinates, exclusive); -1 without rows.
  bool bottomKnown = false;
  int lastBottom = -1;
  // Walks down from the row at the top of the viewport and stops at the first one that ends beyond
  // it. A result above portHeight therefore means the rows fill the view, not that the last row
  // was reached. With rows 20 high and a viewport of 50, it passes 20 and 40 and stops at 60.
  auto rowsBottom = [&]() {
    if (bottomKnown) return lastBottom;
    bottomKnown = true;
    QModelIndex index = indexAt(QPoint(0, 0));
    if (!index.isValid() && model()->rowCount() > 0) index = model()->index(0, 0);
    for (; index.isValid(); index = indexBelow(index)) {
      lastBottom = visualRect(index).bottom() + 1;
      if (lastBottom > portHeight) break;
    }
    return lastBottom;
  };
  const int count = header_->count();
  // visualIndexAt answers -1 beyond the sections, so a rectangle reaching past the last column is
  // cut to it. With no columns, to becomes -1 and the callers' loops do not run.
  auto columnRange = [&](const QRect& r, int& from, int& to) {
    from = header_->visualIndexAt(r.left());
    to = header_->visualIndexAt(r.right());
    if (from < 0) from = 0;
    if (to < 0) to = count - 1;
  };

  if (showHorizontalGrid_ || !shadedColumns_.isEmpty()) {
    QPainter painter(port);
    QPen pen(grid, 0);
    pen.setCosmetic(true);
    painter.setPen(pen);
    const QModelIndex first = model()->index(0, 0);
    const int h = first.isValid() ? rowHeight(first) : 0;
    if (h != 0) {
      // The region can hold several rectangles that cross the same column. A column's strip is
      // filled whole, down to the viewport's bottom, the first time it comes up, and is skipped
      // after that.
      QSet<int> filled;
      for (const QRect& r : event->region()) {
        if (!shadedColumns_.isEmpty()) {
          const int bottom = rowsBottom();
          if (bottom < portHeight) {
            int from, to;
            columnRange(r, from, to);
            for (int v = from; v <= to; ++v) {
              const int logical = header_->logicalIndex(v);
              if (logical < 0 || header_->isSectionHidden(logical) || !shadedColumns_.contains(logical) ||
                  filled.contains(logical))
                continue;
              filled.insert(logical);
              const int left = header_->sectionViewportPosition(logical);
              painter.fillRect(QRect(QPoint(left, std::max(bottom, 0)),
                                     QPoint(left + header_->sectionSize(logical) - 1, portHeight - 1)),
                               kShading);
            }
          }
        }
        if (!showHorizontalGrid_) continue;
        // The arithmetic below holds only if this view's rows all have one height. With a master,
        // the coupled list must have uniform rows too; otherwise the lines follow the real rows.
        const bool uniform = uniformRowHeights() && (!hasMaster_ || !sibling_ || sibling_->IsUniformRowHeights());
        if (uniform) {
          // Row k ends at k * h - offset - 1.
          const int offset = verticalOffset();
          // The first k is rounded up to the first line at or below the rectangle's top. With h
          // 20, offset 30 and top 5, k is 55 / 20 = 2 and the line lies at 40 - 30 - 1 = 9. The
          // row count sets no limit, so the lines also run through the empty space below the rows.
          for (int k = (r.top() + 1 + offset + h - 1) / h; k * h - offset - 1 <= r.bottom(); ++k) {
            const int y = k * h - offset - 1;
            if (y >= r.top()) painter.drawLine(r.left(), y, r.right(), y);
          }
          continue;
        }
        QModelIndex index = indexAt(QPoint(0, r.top()));
        int y = -1;
        // Becomes true when the rows run out inside this rectangle: either none lies at its top,
        // or the last one ends within it. A row that reaches past the bottom leaves it false, and
        // no lines are added below.
        bool ended = !index.isValid();
        for (; index.isValid(); index = indexBelow(index)) {
          y = visualRect(index).bottom();
          painter.drawLine(r.left(), y, r.right(), y);
          if (y > r.bottom()) break;
          if (!indexBelow(index).isValid()) ended = true;
        }
        if (!ended) continue;
        // Below the last row the lines go on at the standard height of a row.
        if (y < 0) y = rowsBottom() - 1;
        // A two-line layout counts its first line at one standard height and each further line at
        // the other, so three lines give the first height plus twice the second.
        int s = Control_ListDelegate::StandardRowHeight(false);
        if (twoLineRows_ && delegate_ && first.isValid()) {
          const int lines = static_cast<int>(delegate_->LayoutLines(option, first).size());
          for (int i = 1; i < lines; ++i) s += Control_ListDelegate::StandardRowHeight(true);
        }
        // A step of zero would keep the loop below from ending.
        if (s <= 0) continue;
        // Counting starts at the last row's bottom even if that lies above the rectangle, which
        // keeps the lines in step between partial paints. From 99 with a step of 20, a rectangle
        // starting at 130 skips 119 and gets its first line at 139.
        for (y += s; y <= r.bottom(); y += s)
          if (y >= r.top()) painter.drawLine(r.left(), y, r.right(), y);
      }
    }
  }

  PaintVerticalGrid(event);

  {
    QPainter painter(port);
    if (state() == DraggingState) {
      if (port->cursor().shape() != Qt::ForbiddenCursor) DrawDropIndicator(painter, dropIndicatorRect_);
      if (rowPaintingOnly_ && !Control_Handle(kControl_DragMoveBefore)) {
        painter.setRenderHint(QPainter::Antialiasing);
        // The press is kept in content coordinates, so taking off the scroll offsets ties the line
        // to the pressed spot while the view scrolls. A press at content y 250 is drawn at 50 with
        // offset 200 and at 20 with offset 230.
        QPoint from = pressPosition_ - QPoint(horizontalOffset(), verticalOffset());
        painter.drawLine(from, port->mapFromGlobal(QCursor::pos()));
      }
      // The coupled list draws its copy of the indicator in its own paint event, through the
      // branch below, so it has to be asked to repaint whenever this view does.
      if (sibling_) sibling_->GetView()->viewport()->update();
    } else if (sibling_ && sibling_->IsDragging()) {
      const QRect at = sibling_->GetDropIndicatorRect();
      // Only the top and height are taken from the other list; the width is this view's own. A
      // width of zero or less means that no indicator is set there.
      if (sibling_->GetView()->viewport()->cursor().shape() != Qt::ForbiddenCursor && at.width() > 0) {
        const int right = std::min(header_->length() - header_->offset(), port->width()) - 2;
        DrawDropIndicator(painter, QRect(QPoint(0, at.top()), QPoint(right, at.top() + at.height() - 1)));
      }
    }
  }

  // fixedHeight_ is tested as well so that a removed row limit is noticed: the height then comes
  // out as 0, differs from the stored one and starts the timer. The new height is stored at once,
  // and a timer already pending is not started twice.
  if (maxRows_ != 0 || fixedHeight_ != 0) {
    int lineAt = -1;
    const int height = maxRows_ != 0 ? RowsHeight(lineAt) : 0;
    if (lineAt >= 0) {
      for (const QRect& r : event->region()) {
        if (lineAt < r.top() || lineAt > r.bottom()) continue;
        QPainter painter(port);
        painter.setPen(QPen(palette().color(QPalette::Text), 2));
        painter.drawLine(0, lineAt, port->width(), lineAt);
        break;
      }
    }
    if (height != fixedHeight_) {
      fixedHeight_ = height;
      if (heightTimer_ == -1) heightTimer_ = startTimer(0, Qt::CoarseTimer);
    }
  }

  // A row at the lower left corner of the painted area means that no empty space below the rows is
  // being painted, so the empty row is left out.
  const QRect bounds = event->region().boundingRect();
  if (!indexAt(QPoint(bounds.left(), bounds.bottom())).isValid() && count > 0) {
    // The application's empty row below the last row.
    QPainter painter(port);
    const int top = model()->rowCount() > 0 ? std::max(rowsBottom(), 0) : 0;
    if (top <= bounds.bottom() - 1) {
      int from, to;
      columnRange(bounds, from, to);
      for (int v = from; v <= to; ++v) {
        const int logical = header_->logicalIndex(v);
        if (logical < 0 || header_->isSectionHidden(logical)) continue;
        const int left = header_->sectionViewportPosition(logical);
        QRect area(QPoint(left, top), QPoint(left + header_->sectionSize(logical) - 1, bounds.bottom() - 1));
        DrawCellPanes(true, false, false, logical, QModelIndex(), &painter, 0, option, area, true, true, true);
      }
    }
  }

  if (!uniformRowHeights_) {
    // Rows that come into view for the first time with a stale height are measured again.
    for (QModelIndex index = indexAt(QPoint(0, 0)); index.isValid() && visualRect(index).top() < portHeight;
         index = indexBelow(index)) {
      const QPersistentModelIndex key(index.sibling(index.row(), 0));
      if (measuredRows_.contains(key)) continue;
      // A row is entered whatever its height, so it is looked at once and later paints pass over
      // it. A negative entry in rowHeights_ marks a stale height; a row without an entry reads as
      // 0 and is not measured here.
      measuredRows_.insert(key);
      if (rowHeights_.value(key, 0) < 0) dataChanged(key, key);
    }
  }
}

void Control_TreeInstance::DrawDropIndicator(QPainter& painter, const QRect& rect) {
  QStyleOption option;
  option.initFrom(this);
  option.rect = rect;
  painter.save();
  // The wide pen must not outlast this call: during a drag, paintEvent may go on to draw the drag
  // line with the same painter. FindDropTarget gives rectangles of height 0 for before and after,
  // and the whole row for onto.
  painter.setPen(QPen(painter.pen().color(), 2));
  style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &option, &painter, this);
  painter.restore();
}

void Control_TreeInstance::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  auto* self = const_cast<Control_TreeInstance*>(this);
  // Stays set until the cells and the row's panes are drawn. A return added in between would leave
  // it set after the row is done.
  Control_RowPainting = 1;
  // A row is drawn selected as a whole when its first cell is.
  if (selectionModel()->isSelected(index.sibling(index.row(), 0))) {
    QStyleOptionViewItem copy = option;
    if (hideSelectedState_) copy.state &= ~QStyle::State_Selected;
    else copy.state |= QStyle::State_Selected;
    QTreeView::drawRow(painter, copy, index);
  } else {
    QTreeView::drawRow(painter, option, index);
  }
  self->DrawCellPanes(false, false, false, 0, index, painter, 0, option, option.rect, false, false, true);
  Control_RowPainting = 0;
  // A row once painted lists its children, so that it shows its expander.
  model_->MarkPainted(ToSource(index));
}

void Control_TreeInstance::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
  if (indentation() == 0) return;
  if (!selectionModel()->isSelected(index)) {
    // The cell's own background goes before the column's shading, and both are filled before the
    // base class draws, so that the branch lines and expander stay on top.
    const QBrush brush = index.data(Qt::BackgroundRole).value<QBrush>();
    if (brush.style() != Qt::NoBrush) painter->fillRect(rect, brush);
    else if (shadedColumns_.contains(index.column())) painter->fillRect(rect, kShading);
  }
  QTreeView::drawBranches(painter, rect, index);
}

// --- drag and drop -------------------------------------------------------------------------

bool Control_TreeInstance::FindDropTarget(const QPoint& point, int32_t& row, int32_t& position, QModelIndex& parent) {
  const QModelIndex item = viewport()->rect().contains(point) ? indexAt(point) : QModelIndex();
  QRect area;
  int band = 0;
  if (item.isValid()) {
    area = visualRect(item);
    area.setLeft(0);
    area.setRight(std::min(header_->length() - header_->offset(), viewport()->width()) - 2);
    band = area.height() >> 2;
  }
  // The sideways distance since the press, in content coordinates so that scrolling during the
  // drag counts. Pressed at 100, with the cursor now at viewport x 70 and an offset of 60, it is
  // 30; in a column 120 wide that makes 25 percent.
  const int moved = viewport()->mapFromGlobal(QCursor::pos()).x() + horizontalOffset() - pressPosition_.x();
  for (int attempt = 0; attempt < 3; ++attempt) {
    QModelIndex target;
    int32_t at = -1;
    // The target stays invalid and the row -1, which stands for the end of the top level. A point
    // without a row takes this way in each attempt.
    if (attempt == 2 || !item.isValid() || !area.contains(point)) {
      dropIndicatorRect_ = QRect();
    } else {
      enum { kBefore, kAfter, kOnto } where;
      const int y = point.y();
      // For a row from 100 to 139 the band is 10. At y 105 the first attempt asks for before and
      // the second for onto. At y 125 the first asks for onto and the second, being below the
      // middle at 119, for after.
      const bool nearTop = y - area.top() < band, nearBottom = area.bottom() - y < band;
      if (attempt == 0) where = nearTop ? kBefore : nearBottom ? kAfter : kOnto;
      else where = nearTop || nearBottom ? kOnto : y > (area.top() + area.bottom()) / 2 ? kAfter : kBefore;
      // Below an expanded row come its children, so a place after it would show in front of its
      // first child; the drop is offered to the row itself instead.
      if (where == kAfter && isExpanded(item)) where = kOnto;
      if (where == kBefore) {
        at = item.row();
        target = item.parent();
        dropIndicatorRect_ = QRect(area.left(), area.top(), area.width(), 0);
      } else if (where == kAfter) {
        at = item.row() + 1;
        target = item.parent();
        dropIndicatorRect_ = QRect(area.left(), area.bottom(), area.width(), 0);
      } else {
        target = item;
        dropIndicatorRect_ = area;
      }
    }
    // Without a target row 100 serves as the width, so the percentage equals the pixels moved. A
    // column of width 0 passes the plain pixels on and avoids a division by zero.
    const int width = target.isValid() ? columnWidth(target.column()) : 100;
    const int32_t percent = width > 0 ? moved * 100 / width : moved;
    int32_t sourceRow = at;
    // A place after the last row has no proxy row to map: with 5 rows, at is 5 and is passed on
    // unchanged, as is the -1 of a drop onto a row.
    if (proxy_ && at >= 0 && at < proxy_->rowCount(target))
      sourceRow = proxy_->mapToSource(proxy_->index(at, 0, target)).row();
    const QModelIndex sourceParent = ToSource(target);
    // The results are written only when the application accepts, so a refusal leaves the caller's
    // values alone. The indicator set for the accepted attempt stays for the next paint.
    if (model_->ReadCanDrop(sourceRow, percent, sourceParent)) {
      row = sourceRow;
      position = percent;
      parent = sourceParent;
      return true;
    }
  }
  dropIndicatorRect_ = QRect();
  return false;
}

QPoint Control_TreeInstance::EdgeDirection(const QPoint& point) const {
  QWidget* port = viewport();
  QRect visible = port->rect();
  // The viewport can be larger than what its ancestors show of it, so it is cut to each of them in
  // turn. If 800 pixels stand in a parent of 300, the lower edge is at 299: y 290 scrolls down and
  // y 283 does not.
  for (QWidget* widget = port; widget->isVisible() && widget->parentWidget(); widget = widget->parentWidget()) {
    QWidget* up = widget->parentWidget();
    visible &= QRect(port->mapFrom(up, QPoint(0, 0)), up->size());
  }
  const int dx = point.x() - visible.left() < kEdge ? -1 : visible.right() - point.x() < kEdge ? 1 : 0;
  const int dy = point.y() - visible.top() < kEdge ? -1 : visible.bottom() - point.y() < kEdge ? 1 : 0;
  return QPoint(dx, dy);
}

void Control_TreeInstance::dragMoveEvent(QDragMoveEvent* event) {
  FlagScope over(dragOver_);
  if (dragDropMode() == InternalMove && (!IsOwnDrag(event) || !(event->possibleActions() & Qt::MoveAction))) return;
  // Refused until a target is found, so the early way out of the search also leaves the event
  // unaccepted.
  event->setAccepted(false);
  if (model()->supportedDropActions() & event->possibleActions()) {
    int32_t row = -1, position = -1;
    QModelIndex parent;
    if (FindDropTarget(event->position().toPoint(), row, position, parent)) {
      event->accept();
      model_->DragMove(row, position, parent);
    } else {
      SendKey(Input_Event::kEnd);
    }
    viewport()->update();
    if (sibling_) sibling_->GetView()->viewport()->update();
  }
  if (!EdgeDirection(event->position().toPoint()).isNull()) {
    // Each move near an edge restarts the timer and sets the speed back to zero, so scrolling
    // gathers pace only while the pointer rests there.
    autoScrollSpeed_ = 0;
    autoScrollTimer_.start(verticalScrollMode() == ScrollPerPixel ? 50 : 150, this);
  }
}

void Control_TreeInstance::dragLeaveEvent(QDragLeaveEvent* event) {
  QTreeView::dragLeaveEvent(event);
  SendKey(Input_Event::kEnd);
  autoScrollTimer_.stop();
}

void Control_TreeInstance::dropEvent(QDropEvent* event) {
  FlagScope over(dragOver_);
  const bool internal = dragDropMode() == InternalMove;
  if (internal && (!IsOwnDrag(event) || !(event->possibleActions() & Qt::MoveAction))) return;
  int32_t row = -1, position = -1;
  QModelIndex parent;
  // The target is searched again at the drop's own position, not taken from the last move, so the
  // application is asked once more before it gets the data.
  if ((model()->supportedDropActions() & event->possibleActions()) &&
      FindDropTarget(event->position().toPoint(), row, position, parent)) {
    const Qt::DropAction action = internal ? Qt::MoveAction : event->dropAction();
    // The model answers false when nobody was told: Qt must not report a move that never happened.
    if (model_->dropMimeData(event->mimeData(), action, row, position, parent)) {
      if (internal) event->setDropAction(Qt::MoveAction);
      event->accept();
    }
  }
  autoScrollTimer_.stop();
  // Leaving the dragging state stops paintEvent from drawing the indicator, so it has to come
  // before the repaints. These steps also run for a refused drop, and the End key goes out after
  // the data was handed over.
  setState(NoState);
  viewport()->update();
  if (sibling_) sibling_->GetView()->viewport()->update();
  SendKey(Input_Event::kEnd);
}

void Control_TreeInstance::AutoScroll() {
  QScrollBar* vertical = verticalScrollBar();
  QScrollBar* horizontal = horizontalScrollBar();
  // The step grows by one with each tick, up to the larger page step: three ticks after a move
  // scroll by 1, 2 and 3.
  if (autoScrollSpeed_ < std::max(vertical->pageStep(), horizontal->pageStep())) ++autoScrollSpeed_;
  const QPoint direction = EdgeDirection(viewport()->mapFromGlobal(QCursor::pos()));
  const int v = vertical->value(), h = horizontal->value();
  vertical->setValue(v + autoScrollSpeed_ * direction.y());
  horizontal->setValue(h + autoScrollSpeed_ * direction.x());
  // Neither bar moved, because the pointer left the edge or the range is used up; the next drag
  // move near an edge starts the timer again.
  if (vertical->value() == v && horizontal->value() == h) {
    autoScrollTimer_.stop();
  } else {
    // The indicator is in viewport coordinates and no longer fits the scrolled rows; the next
    // target search sets it anew.
    dropIndicatorRect_ = QRect();
    viewport()->update();
  }
}
