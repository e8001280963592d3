// render/control_table.h - the table control (Control_Type 10): the application's rows in a QTableView.
//
// Control_TableView is the QTableView with the slots the table connects;
// Control_TableInstance joins it to the list base. The table adds a row
// header (shown with Control_Flags bit 20), column-header heights fixed to
// the standard header height (unless bit 25), single-click activation
// (bit 6), header clicks reported as PRESS, and rows per page: with
// Control_XMinSize n the viewport shows n rows of equal height, the last
// row of each page taking the remainder. Qt's grid is off: grid lines come
// from the cells' one-pixel gaps and the list's vertical grid.
#pragma once

#include <QTableView>

#include "render/control_list.h"

class Control_TableView : public QTableView {
  Q_OBJECT

 public:
  explicit Control_TableView(QWidget* parent);

  virtual void Activated() = 0;
  virtual void Clicked() = 0;
  virtual void SectionClicked(int logical) = 0;
  virtual void SectionResized(int logical, int oldSize, int newSize) = 0;
  virtual void HeaderMenuRequested(const QPoint& position) = 0;
  virtual void XOffsetChanged(int value) = 0;
  virtual void YOffsetChanged(int value) = 0;
};

class Control_TableInstance : public Control_TableView, public Control_ListInstance {
 public:
  Control_TableInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_TableInstance() override;

  // Slots.
  void Activated() override;
  void Clicked() override;
  void SectionClicked(int logical) override;
  void SectionResized(int logical, int oldSize, int newSize) override;
  void HeaderMenuRequested(const QPoint& position) override;
  void XOffsetChanged(int value) override;
  void YOffsetChanged(int value) override;

  // The list's operations.
  void UpdateState() override;
  QAbstractItemView* GetView() override { return this; }
  QAbstractScrollArea* GetScrollArea() override { return this; }
  QStyleOptionViewItem GetViewOptions() override;
  void UpdateGeometries() override { updateGeometries(); }
  int32_t RowHeight(const QModelIndex& index) override { return rowHeight(index.row()); }
  void ResetState() override { setState(NoState); }
  int32_t RowToOffset(int32_t& position) override;

  // Fits the rows to the viewport when rows per page are set.
  void FitRows();
  int32_t RowsPerPage() const { return rowsPerPage_; }
  Control_Header* RowHeader() const { return rowHeader_; }
  // The height of the size hint of a two-column QTreeWidget's header, made once per process.
  static int StandardHeaderHeight();

 protected:
  bool event(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void updateGeometries() override;

 public:
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 private:
  int32_t rowsPerPage_ = 0;     // 0 off; else the rows that fill the viewport
  int32_t rowsApplied_ = 0;     // the row header's sections when the rows were last fitted
  bool inShowEvent_ = false;
  bool inUpdateGeometries_ = false;
  Control_Header* rowHeader_ = nullptr;
};
