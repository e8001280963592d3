// render/control_header.cpp - the header of list controls: construction, user resizes, tool tips.
#include "render/control_header.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QWhatsThis>

#include <cmath>

#include "render/control_list.h"
#include "render/model.h"

// Extends Qt's header view with what the list needs from it. Mouse handling runs Qt's part first
// or inside a flag, so that the list can tell a section change made by the mouse; a release then
// passes the click to the section's panes and flushes the collected sizes. Painting picks the
// label variant that fits through a static display kind on the model, lets Qt draw the section,
// and has the list draw its panes on top.
Control_Header::Control_Header(Qt::Orientation orientation, Control_ListInstance* list)
    : QHeaderView(orientation, list->GetWidget()), list_(list) {
  if (orientation == Qt::Horizontal) setMinimumSectionSize(fontMetrics().height() + fontMetrics().leading());
  setSectionResizeMode(QHeaderView::Fixed);
}

Control_Header::~Control_Header() = default;

void Control_Header::mouseReleaseEvent(QMouseEvent* event) {
  QHeaderView::mouseReleaseEvent(event);
  const QPoint point(static_cast<int>(std::lround(event->position().x())),
                     static_cast<int>(std::lround(event->position().y())));
  const bool vertical = orientation() == Qt::Vertical;
  const int section = logicalIndexAt(vertical ? point.y() : point.x());
  if (section >= 0 && list_->GetModel()) {
    // From header to viewport coordinates, which the mouse position uses: a section at 300 with
    // the header scrolled by 120 lies at 180.
    const int p = sectionPosition(section) - offset();
    Model_Panes panes;
    QPoint origin(p, 0);
    if (vertical) {
      // A vertical section is a row of the view's model, so it is mapped to the source row first.
      // If that fails, the panes stay empty but HitPanes still runs.
      QModelIndex source = list_->ToSource(list_->GetView()->model()->index(section, 0));
      if (source.isValid()) panes = list_->GetModel()->PanesForHeader(true, source.row(), 0, 0, 0, 0);
      origin = QPoint(0, p);
    } else {
      panes = list_->GetModel()->PanesForHeader(false, section, 0, 0, 0, 0);
    }
    list_->HitPanes(point, origin, true, false, panes);
  }
  // The widths the user dragged are reported once the button is up.
  list_->FlushSectionSizes();
}

void Control_Header::mouseMoveEvent(QMouseEvent* event) {
  // Qt changes section sizes inside this call, so the flag covers exactly the changes a mouse move
  // causes.
  moving_ = true;
  QHeaderView::mouseMoveEvent(event);
  moving_ = false;
}

bool Control_Header::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip && !QWhatsThis::inWhatsThisMode() && model()) {
    auto* help = static_cast<QHelpEvent*>(event);
    int section = logicalIndexAt(help->pos());
    // A section wide enough for its label shows no tip.
    if (section >= 0 && model()->headerData(section, orientation(), Qt::ToolTipRole).isValid() &&
        sectionSizeFromContents(section).width() < sectionSize(section))
      return false;
  }
  return QHeaderView::viewportEvent(event);
}

void Control_Header::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  painter->save();
  QStyleOptionHeader option;
  initStyleOption(&option);
  option.rect = rect;
  option.section = logicalIndex;
  const int labelWidth = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this).width();
  // The shorter labels of the model while the label does not fit (filling it exactly counts as not fitting).
  Model::SetDisplayKind(1);
  const QFontMetrics& metrics = option.fontMetrics;
  QString label = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
  if (model() && metrics.horizontalAdvance(label) >= labelWidth) {
    // With room for 60, a label of 90 tries kind 2; if that needs 70, kind 3 is taken without
    // being measured. An invalid kind 3 falls back to 2, and an invalid kind 2 to 1 without trying
    // 3.
    Model::SetDisplayKind(2);
    QVariant shorter = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole);
    if (!shorter.isValid()) {
      Model::SetDisplayKind(1);
    } else if (metrics.horizontalAdvance(shorter.toString()) >= labelWidth) {
      Model::SetDisplayKind(3);
      if (!model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).isValid()) Model::SetDisplayKind(2);
    }
  }
  // Qt asks the model for the label again while painting, so the chosen kind must still be set
  // here. It is reset right after because the setting is static and would outlast this section.
  QHeaderView::paintSection(painter, rect, logicalIndex);
  Model::SetDisplayKind(1);
  painter->restore();
  list_->DrawCellPanes(false, true, orientation() == Qt::Vertical, logicalIndex, QModelIndex(), painter, 0,
                       QStyleOptionViewItem(), rect, true, true, true);
}
