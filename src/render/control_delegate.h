// render/control_delegate.h - the cell delegate of list, tree and table controls.
//
// This part builds the delegate and answers what the list base asks of it:
// the hit test of a cell (here every hit is left to the view) and the
// mapping of an index of one list's view into its coupled list's view.
// Painting, sizes and editors extend this class.
#pragma once

#include <QModelIndex>
#include <QPoint>
#include <QStyledItemDelegate>

#include <cstdint>

class Control_ListInstance;

class Control_ListDelegate : public QStyledItemDelegate {
 public:
  explicit Control_ListDelegate(Control_ListInstance* list);
  ~Control_ListDelegate() override;

  // -1: the view handles the event; 0: the application must (the list queues it); else handled.
  int32_t HitTest(const QPoint& position, const QModelIndex& index, bool isClick, bool isRight);
  // The index of the other list's view model at the same place (rows by position under the same path).
  static QModelIndex MapIndexTo(Control_ListInstance* from, Control_ListInstance* to, const QModelIndex& index);
  Control_ListInstance* List() const { return list_; }

 private:
  Control_ListInstance* list_;
};
