// render/control_tree.h - the tree control (Control_Type 9): the application's rows in a QTreeView.
//
// Control_TreeView is the QTreeView with the slots the tree connects; the
// slots hand over to Control_TreeInstance, which joins the view to the list
// base. Rows show flat or as a tree, sorted through the proxy by the column
// Control_Active names (above 1000000: descending) while Control_CustomTab
// allows sorting; the header reports clicks, moves and width changes; a
// slave keeps its vertical scroll bar in step with its master's and tries
// again every 500 ms while its range is too short; with Control_Focusable
// a mouse drag pans the view. With Control_Flags bit 23 the arrow and Tab
// keys move between cells.
#pragma once

#include <QBasicTimer>
#include <QDropEvent>
#include <QPointF>
#include <QTreeView>

#include "render/control_list.h"

class Control_TreeView : public QTreeView {
  Q_OBJECT

 public:
  explicit Control_TreeView(QWidget* parent);

  virtual void Activated() = 0;
  virtual void Clicked() = 0;
  virtual void Expanded(const QModelIndex& index) = 0;
  virtual void Collapsed(const QModelIndex& index) = 0;
  virtual void SectionClicked(int logical) = 0;
  virtual void SectionMoved(int logical, int oldVisual, int newVisual) = 0;
  virtual void SectionResized(int logical, int oldSize, int newSize) = 0;
  virtual void HeaderMenuRequested(const QPoint& position) = 0;
  virtual void XOffsetChanged(int value) = 0;
  virtual void YOffsetChanged(int value) = 0;
  virtual void SectionHandleDoubleClicked(int logical) = 0;
  virtual void MasterScrollBarChanged(int value) = 0;
  virtual void SlaveScrollBarChanged(int value) = 0;

 public Q_SLOTS:
  virtual void SyncScrollBars() = 0;
};

class Control_TreeInstance : public Control_TreeView, public Control_ListInstance {
 public:
  Control_TreeInstance(const Recno_Ref& object, QWidget* parent);
  ~Control_TreeInstance() override;

  // Slots.
  void Activated() override;
  void Clicked() override;
  void Expanded(const QModelIndex& index) override;
  void Collapsed(const QModelIndex& index) override;
  void SectionClicked(int logical) override;
  void SectionMoved(int logical, int oldVisual, int newVisual) override;
  void SectionResized(int logical, int oldSize, int newSize) override;
  void HeaderMenuRequested(const QPoint& position) override;
  void XOffsetChanged(int value) override;
  void YOffsetChanged(int value) override;
  void SectionHandleDoubleClicked(int logical) override;
  void MasterScrollBarChanged(int value) override;
  void SlaveScrollBarChanged(int value) override;
  void SyncScrollBars() override;

  // The list's operations.
  bool HandleEvent(const Input_Event& event, bool forced) override;
  void Edit(int32_t column) override;
  void GoTo(const Recno_Ref& row, uint32_t column) override;
  void UpdateLayout() override;
  void UpdateState() override;
  QAbstractItemView* GetView() override { return this; }
  QAbstractScrollArea* GetScrollArea() override { return this; }
  QStyleOptionViewItem GetViewOptions() override;
  void UpdateHiddenColumns(int32_t count) override;
  void SetExpanded(const QModelIndex& source, bool expanded) override;
  void UpdateGeometries() override {
    executeDelayedItemsLayout();   // the scroll ranges are those of the rows as they are now
    updateGeometries();
  }
  int32_t RowHeight(const QModelIndex& index) override { return rowHeight(index); }
  void RelayoutItems() override;
  void ResetState() override { setState(NoState); }
  bool IsDragging() override { return state() == DraggingState; }
  QRect GetDropIndicatorRect() override { return dropIndicatorRect_; }
  void MoveDown() override;
  int32_t IndexRowSizeHint(const QModelIndex& index) override { return indexRowSizeHint(index); }

  // The height of maxRows rows with header, scroll bar and frame; lastBottom the last counted row's bottom or -1.
  int32_t RowsHeight(int32_t& lastBottom);
  bool IsPanMode() const { return panMode_; }
  // Where a drop at the viewport point would go (the model's row, position and parent); false: nowhere.
  bool FindDropTarget(const QPoint& point, int32_t& row, int32_t& position, QModelIndex& parent);
  // Whether a drag comes from this view (tests make synthetic drags, whose source Qt leaves empty).
  virtual bool IsOwnDrag(const QDropEvent* event) const { return event->source() == this; }
  // -1, 0 or +1 per axis: the point lies within 16 pixels of that edge of the viewport's visible part.
  QPoint EdgeDirection(const QPoint& point) const;
  Control_Header* RowHeader() const { return rowHeader_; }

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void startDrag(Qt::DropActions actions) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void updateGeometries() override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

 public:
  void keyboardSearch(const QString& text) override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 private:
  bool showing_ = false;                      // a Show event is handled: scrollTo does nothing
  QRect dropIndicatorRect_{-1, -1, -1, -1};   // where a drop indicator is drawn
  QBasicTimer autoScrollTimer_;
  int32_t heightTimer_ = -1;                  // a deferred height change; -1 none
  int32_t autoScrollSpeed_ = 0;
  QPoint pressPosition_;                      // content coordinates of the last press
  Control_Header* rowHeader_ = nullptr;       // Control_Flags bit 20
  bool updatingGeometries_ = false;
  int32_t scrollSyncSource_ = 2;              // 2 in step, 0 the master moved, 1 the slave moved
  bool syncingScroll_ = false;
  bool panMode_ = false;                      // Control_Focusable
  QPointF panStart_;                          // scene position of the pan press; (0, 0) none

  void AutoScroll();
  // Whether a change of a column's or the viewport's width can change the height of a row.
  bool HeightsFollowWidth() const;
  void MarkStaleHeights(const QModelIndex& topLeft, const QModelIndex& bottomRight);
  void DrawDropIndicator(QPainter& painter, const QRect& rect);
};
