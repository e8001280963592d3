// render/control_columnview.h - the column-browser control (Control_Type 24): the rows as cascading columns.
//
// Control_ColumnView is the QColumnView with the slots the control
// connects; Control_ColumnInstance joins it to the list base. Unlike the
// other list kinds it keeps Qt's own item delegate (no panes, two-line rows
// or cell editors), starts sorted by the first column, and after every
// layout change of the model rebuilds, one event-loop turn later, the
// column that shows the current item's children.
#pragma once

#include <QColumnView>

#include "render/control_list.h"

class Control_ColumnView : public QColumnView {
  Q_OBJECT

 public:
  explicit Control_ColumnView(QWidget* parent);

  virtual void Activated() = 0;
  virtual void XOffsetChanged(int value) = 0;
  virtual void YOffsetChanged(int value) = 0;
  virtual void LayoutChanged() = 0;

 public Q_SLOTS:
  virtual void DelayedRowsInserted() = 0;
};

class Control_ColumnInstance : public Control_ColumnView, public Control_ListInstance {
 public:
  Control_ColumnInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_ColumnInstance() override;

  void Activated() override;
  void XOffsetChanged(int value) override;
  void YOffsetChanged(int value) override;
  void LayoutChanged() override;
  void DelayedRowsInserted() override;

  QAbstractItemView* GetView() override { return this; }
  QAbstractScrollArea* GetScrollArea() override { return this; }
  QStyleOptionViewItem GetViewOptions() override;
  void UpdateGeometries() override { updateGeometries(); }
  void ResetState() override { setState(NoState); }

 protected:
  bool event(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};
