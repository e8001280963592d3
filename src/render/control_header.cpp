// render/control_header.cpp - the header of list controls: construction, user resizes, tool tips.
#include "render/control_header.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QWhatsThis>

#include "render/control_list.h"

Control_Header::Control_Header(Qt::Orientation orientation, Control_ListInstance* list)
    : QHeaderView(orientation, list->GetWidget()), list_(list) {
  if (orientation == Qt::Horizontal) setMinimumSectionSize(fontMetrics().height() + fontMetrics().leading());
  setSectionResizeMode(QHeaderView::Fixed);
}

Control_Header::~Control_Header() = default;

void Control_Header::mouseReleaseEvent(QMouseEvent* event) {
  QHeaderView::mouseReleaseEvent(event);
  // The widths the user dragged are reported once the button is up.
  list_->FlushSectionSizes();
}

void Control_Header::mouseMoveEvent(QMouseEvent* event) {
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
