// render/control_columnview.cpp - the column-browser control: construction, slots and event overrides.
#include "render/control_columnview.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include "events/depend.h"
#include "render/control_proxy.h"
#include "render/gui.h"
#include "render/input.h"

// Joins Qt's cascading column view to the shared list control. The base class turns activation and
// scroll bar movement into virtual calls, and the instance sends them on as input events. The
// event overrides give the list code its turn first and then hand over to QColumnView, unless the
// list code has taken the event. A layout change of the model goes through LayoutChanged to
// DelayedRowsInserted in a later turn of the event loop.
Control_ColumnView::Control_ColumnView(QWidget* parent) : QColumnView(parent) {
  connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex&) { Activated(); });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { XOffsetChanged(value); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { YOffsetChanged(value); });
}

Control_ColumnInstance::Control_ColumnInstance(const Recno_Ref& object, QWidget* parent)
    : Control_ColumnView(parent), Control_ListInstance(object) {
  Init(true);
  connect(model_, &QAbstractItemModel::layoutChanged, this, [this]() { LayoutChanged(); });
  // Without a proxy there is nothing to sort through, and the rows keep the model's own order.
  if (proxy_) proxy_->sort(0, Qt::AscendingOrder);
}

Control_ColumnInstance::~Control_ColumnInstance() {
  Detach();
  layoutChanging_ = true;
}

void Control_ColumnInstance::Activated() { SendKey(Input_Event::kTrigger); }
// Unlike the table, also while the columns are fitted.
void Control_ColumnInstance::XOffsetChanged(int value) { SendXOffset(value); }
void Control_ColumnInstance::YOffsetChanged(int value) { SendYOffset(value); }
void Control_ColumnInstance::LayoutChanged() {
  // The zero timer lets the model finish announcing its change before the column is rebuilt. With
  // this control as the receiver, Qt drops the call if the control is destroyed first.
  QTimer::singleShot(0, this, &Control_ColumnView::DelayedRowsInserted);
}
void Control_ColumnInstance::DelayedRowsInserted() {
  // The view rebuilds the column that shows the current item's children.
  rowsInserted(currentIndex(), 0, 1);
}

QStyleOptionViewItem Control_ColumnInstance::GetViewOptions() {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  return option;
}

bool Control_ColumnInstance::event(QEvent* event) {
  if (event->type() == QEvent::WhatsThisClicked) {
    Gui_FollowWhatsThisLink(event);
    return true;
  }
  return QColumnView::event(event);
}

void Control_ColumnInstance::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt's own double-click handling runs only when DoubleClickTrigger declines the event.
  if (!DoubleClickTrigger(event)) QColumnView::mouseDoubleClickEvent(event);
}

void Control_ColumnInstance::focusInEvent(QFocusEvent* event) {
  FocusChanged(true);
  QColumnView::focusInEvent(event);
}

void Control_ColumnInstance::focusOutEvent(QFocusEvent* event) {
  FocusChanged(false);
  QColumnView::focusOutEvent(event);
}

void Control_ColumnInstance::resizeEvent(QResizeEvent* event) {
  // An id of 0 skips the report, so only a geometry that has an id is announced as changed.
  if (uint32_t id = QueryId(kControl_Geometry)) Depend_PrimaryChanged(id);
  QColumnView::resizeEvent(event);
}

void Control_ColumnInstance::contextMenuEvent(QContextMenuEvent* event) { ShowContextMenu(event); }

void Control_ColumnInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QColumnView::showEvent(event);
}

bool Control_ColumnInstance::viewportEvent(QEvent* event) {
  bool result = false;
  // When this returns true the event is finished and result is the answer for Qt, which may itself
  // be false.
  if (HandleViewportEvent(event, result)) return result;
  return QColumnView::viewportEvent(event);
}

void Control_ColumnInstance::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  Control_ListInstance::CurrentChanged(current, previous);
  // While settingCurrent_ is set, the list base still hears of the new item but QColumnView's own
  // reaction is held back.
  if (!settingCurrent_) QColumnView::currentChanged(current, previous);
}
