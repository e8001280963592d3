// render/control_delegate.cpp - the cell delegate: construction, the hit test, index mapping between lists.
#include "render/control_delegate.h"

#include <QAbstractItemView>

#include <vector>

#include "render/control_list.h"

Control_ListDelegate::Control_ListDelegate(Control_ListInstance* list)
    : QStyledItemDelegate(list->GetWidget()), list_(list) {}

Control_ListDelegate::~Control_ListDelegate() = default;

int32_t Control_ListDelegate::HitTest(const QPoint& position, const QModelIndex& index, bool isClick, bool isRight) {
  (void)position, (void)index, (void)isClick, (void)isRight;
  return -1;   // no cell panes take events yet: the view handles every hit
}

QModelIndex Control_ListDelegate::MapIndexTo(Control_ListInstance* from, Control_ListInstance* to,
                                             const QModelIndex& index) {
  if (!index.isValid()) return QModelIndex();
  // The path of rows from the top, then the same path in the other view's model.
  std::vector<int> path;
  for (QModelIndex i = index; i.isValid(); i = i.parent()) path.push_back(i.row());
  (void)from;
  QAbstractItemModel* target = to->GetView()->model();
  QModelIndex mapped;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    mapped = target->index(*it, 0, mapped);
    if (!mapped.isValid()) return QModelIndex();
  }
  return mapped.sibling(mapped.row(), index.column());
}
