// render/control_list.h - the list control base: what the tree, table and column-view controls share.
//
// A list kind is a Qt item view joined to a Control_ListInstance (the view
// first). Init builds the chain model -> sort proxy -> view, the selection
// model, the header and the delegate, and couples the list to its master.
// The refresh side keeps the model's window of columns (at most 200 of
// Control_Count2, starting at the model's first column), the labels, the
// widths, order and hidden state of the sections, the grids, the row limit,
// the scroll bars and the application's scroll offsets; the services the
// item model calls read the list's members and push the current row, the
// selection and the expansion into the view; the input side turns what the
// user does into events and delivers them to the control's event methods.
//
// Indexes exchanged with the rest of the program are indexes of the item
// model; the list maps them through the proxy on their way into the view.
// Application columns count from 1 and include the model's first column.
// A master has at most one slave and the two point at each other. Fatal
// internal errors (kind 7, "render/control"): a nested SetExpanded, a row
// size hint of a kind that has none, a scroll synchronisation out of turn.
// Main thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStyleOptionViewItem>

#include <cstdint>
#include <vector>

#include "render/control.h"
#include "render/model.h"

class QAbstractItemView;
class QAbstractScrollArea;
class QContextMenuEvent;
class QEvent;
class QMouseEvent;
class QPainter;
class QPaintEvent;
class Pane;
class Control_Header;
class Control_ListDelegate;
class Control_ProxyModel;
class Control_Selection;

class Control_ListInstance : public Control_Instance, public Model_ListServices {
 public:
  explicit Control_ListInstance(const Recno_Ref& object);
  ~Control_ListInstance() override;

  // Control_Instance
  bool HandleEvent(const Input_Event& event, bool forced) override;
  void SaveObject() override;
  QWidget* GetWidget() override;
  Control_ListInstance* AsList() override { return this; }
  int32_t GetChildCount() override { return 0; }
  Control_Instance* GetChild(int32_t) override { return nullptr; }
  void ShowToolTip(int32_t x, int32_t y, const QString& text) override;
  void SelectAll() override;
  void UpdateLayout() override;
  void UpdateState() override;

  // The kinds' answers.
  QAbstractItemView* GetView() override = 0;
  virtual QAbstractScrollArea* GetScrollArea() = 0;
  virtual QStyleOptionViewItem GetViewOptions() = 0;
  void UpdateHiddenColumns(int32_t count) override { (void)count; }
  void SetExpanded(const QModelIndex& source, bool expanded) override { (void)source, (void)expanded; }
  virtual void UpdateGeometries() = 0;
  virtual int32_t RowHeight(const QModelIndex& index) { (void)index; return 0; }
  virtual void RelayoutItems() {}
  virtual void ResetState() {}
  virtual bool IsDragging() { return false; }
  virtual QRect GetDropIndicatorRect() { return QRect(0, 0, -1, -1); }
  // Converts an application offset in place; answers the tolerance.
  virtual int32_t RowToOffset(int32_t& position) { (void)position; return 0; }
  virtual void OffsetToRow(int32_t& offset) { (void)offset; }
  virtual void MoveDown() {}
  virtual int32_t IndexRowSizeHint(const QModelIndex& index);

  // Columns and state.
  void UpdateColumns();
  void ApplyRowLimit(int32_t rows, bool hasFocus);
  void FitColumns();
  void ColumnResized(int32_t logical, int32_t newSize);
  void FlushSectionSizes();
  void StretchColumns();
  void SyncXOffset();
  void SyncYOffset();

  // Services for the model.
  int32_t ReadCount() override;
  Recno_Ref ReadRowAt(int32_t i) override;
  bool HasExpandedRows() override;
  std::vector<Recno_Ref> ReadExpandedRows() override;
  bool HasRows() override;
  std::vector<Recno_Ref> ReadRows() override;
  Recno_Ref ReadCurrentRow(bool initial) override;
  int32_t ReadCurrentColumn() override;
  Recno_Ref ReadSortKey(const Recno_Ref& element) override;
  bool ReadSortDescending() override;
  bool ReadCanToggle(int32_t column) override;
  bool ReadCanEdit(int32_t column) override;
  bool ReadCanDrop(int32_t row, int32_t position) override;
  QModelIndex CurrentSourceIndex() override;
  void SetCurrentIndex(const QModelIndex& source, bool noAutoScroll) override;
  void SetRowSelected(const QModelIndex& source, bool selected) override;
  void ScrollToCurrent() override;
  void BlockSelectionSync() { ++selectionSyncBlock_; }
  void UnblockSelectionSync() override { --selectionSyncBlock_; }
  void HideToolTip();
  void SendDrop(int32_t row, int32_t position) override;
  void SendDragMove(int32_t row, int32_t position) override;
  void SendToolTipEvent(int32_t column) override;
  bool IsDragOver() override { return dragOver_; }
  bool IsDraggingRows() override { return dragging_; }

  // The view side of input.
  bool HandleViewportEvent(QEvent* event, bool& result);
  bool DelegateHit(const QPoint& position, bool isClick, bool isRight);
  bool DoubleClickTrigger(QMouseEvent* event);
  void CurrentChanged(const QModelIndex& current, const QModelIndex& previous);
  void FocusChanged(bool focusIn);
  void ShowContextMenu(QContextMenuEvent* event);
  void ShowHeaderMenu(Control_Header* header, const QPoint& position);
  void SendXOffset(int32_t value);
  void SendYOffset(int32_t value);

  // Panes of cells, headers and the empty row: painted with a painter, measured without one (the caller
  // resets Control_MeasuredExtent); the flags pick the cell, row-wide and all-columns panes.
  void DrawCellPanes(bool emptyRow, bool header, bool vertical, int32_t section, const QModelIndex& index,
                     QPainter* painter, uint8_t trackWidths, const QStyleOptionViewItem& option, const QRect& rect,
                     bool cell, bool row, bool all);
  // A click (single) or tool-tip request at a viewport point, offered to the panes whose cell pane starts at origin.
  int32_t HitPanes(const QPoint& point, const QPoint& origin, bool single, bool right, const Model_Panes& panes);
  int32_t SendPaneEvent(bool single, bool right, Pane* pane, int32_t x, int32_t y);
  // The vertical grid lines of a paint event's region.
  void PaintVerticalGrid(QPaintEvent* event);

  // Index mapping between the model and the view's model.
  QModelIndex ToView(const QModelIndex& source) const;
  QModelIndex ToSource(const QModelIndex& view) const;

  Model* GetModel() const { return model_; }
  Control_ProxyModel* GetProxy() const { return proxy_; }
  Control_Selection* GetSelection() const { return selection_; }
  Control_Header* GetHeader() const { return header_; }
  Control_ListDelegate* GetDelegate() const { return delegate_; }
  Control_ListInstance* GetSibling() const { return sibling_; }
  bool HasMaster() const { return hasMaster_; }
  int32_t ColumnCount() const { return columnCount_; }
  int32_t ColumnsPerPage() const { return columnsPerPage_; }
  int32_t FirstColumn() const;
  int32_t SelectionSyncBlock() const { return selectionSyncBlock_; }
  int32_t PendingYOffsetReports() const { return pendingYOffsetReports_; }
  const QHash<int32_t, int32_t>& PendingSectionSizes() const { return pendingSectionSizes_; }
  const QSet<int32_t>& ShadedColumns() const { return shadedColumns_; }
  const QSet<int32_t>& MultiLineColumns() const { return multiLineColumns_; }
  bool IsUniformRowHeights() const { return uniformRowHeights_; }
  bool IsSelectItems() const { return selectItems_; }
  bool IsTwoLineRows() const { return twoLineRows_; }
  bool IsLayoutChanging() const { return layoutChanging_; }
  bool IsInEditorEvent() const { return inEditorEvent_; }
  void SetInEditorEvent(bool on) { inEditorEvent_ = on; }
  uint32_t Flags() const { return flags_; }

 protected:
  friend class Control_ListDelegate;   // the delegate paints and measures with the list's settings
  // The kind's constructor runs it once its view exists.
  void Init(bool withoutDelegate);
  // Sends an input event for the control object.
  void Send(int32_t code, int32_t x, int32_t y, int32_t button, bool alt = false);
  void SendKey(int32_t code, bool shift = false, bool ctrl = false, bool alt = false);
  // The viewport width the column arithmetic shares.
  int32_t ViewportWidth();
  // The vertical policy Control_ScrollBarPolicy asks for.
  Qt::ScrollBarPolicy VerticalPolicy(uint32_t scrollFlags) const;

  Control_Selection* selection_ = nullptr;
  Control_ListDelegate* delegate_ = nullptr;
  bool toolTipShown_ = false;          // ShowToolTip ran since the tool-tip handling cleared it
  bool layoutChanging_ = false;        // the list moves things itself: no reports
  bool settingCurrent_ = false;        // ApplyCurrentIndex runs
  bool settingExpanded_ = false;       // SetExpanded runs
  bool fixingColumns_ = false;         // FitColumns or the view's resize move the columns
  QHash<int32_t, int32_t> pendingSectionSizes_;   // logical section -> width not yet reported; negative: per page
  int32_t columnsPerPage_ = 0;         // 0: columns have their own widths
  int32_t selectionSyncBlock_ = 0;     // while positive the model's selection pushes are ignored
  int32_t pendingYOffsetReports_ = 0;  // vertical offset reports sent and not yet handled
  bool inTimerEvent_ = false;
  int32_t maxColumns_ = 0;             // Control_MaxColumns; 0: no upper bound
  int32_t maxRows_ = 0;                // Control_MaxRows; 0: no row limit
  int32_t fixedHeight_ = 0;            // pixels that maxRows_ rows need
  bool yOffsetApplied_ = false;        // Control_YOffset is applied once
  Model* model_ = nullptr;             // Qt child of the view
  Control_ProxyModel* proxy_ = nullptr;   // none with Control_Flags bit 11
  QPoint toolTipAnchor_;               // the delegate's offset while it hit-tests a cell
  bool hasMaster_ = false;             // Control_Master names an object
  Control_ListInstance* sibling_ = nullptr;   // the master of a slave, the slave of a master
  Control_Header* header_ = nullptr;
  int32_t columnCount_ = 1;            // Control_Count2, at most 900000
  bool showHorizontalGrid_ = false;
  bool showVerticalGrid_ = false;
  bool selectItems_ = false;           // Control_Flags bit 23
  bool dragOver_ = false;
  bool dragging_ = false;
  bool inEditorEvent_ = false;
  int32_t editDepth_ = 0;              // nested focus-in, edit and close-editor calls
  QSet<int32_t> shadedColumns_;        // view columns with Control_IsHolidayAt
  bool hideSelectedState_ = false;     // Control_Flags bit 18
  bool rowPaintingOnly_ = false;       // Control_Flags bit 7
  bool twoLineRows_ = false;           // Control_Flags bit 17
  bool fixedVertical_ = false;         // Control_YWeight 0
  QSet<int32_t> multiLineColumns_;     // view columns with Control_MultiLineAt
  bool uniformRowHeights_ = true;
  QHash<QPersistentModelIndex, int32_t> rowHeights_;   // the delegate's measured heights; negative: stale
  QSet<QPersistentModelIndex> measuredRows_;
  bool measuring_ = false;
  int32_t measuredValue_ = -1;
  QList<QString> columnLabels_;        // the labels last given to the model
  uint32_t flags_ = 0;                 // Control_Flags, read once by Init
};

// The events of tree (9), table (10) and column-view (24) controls that reach the foundry: to the event methods.
bool Control_HandleListEvent(const Recno_Ref& object, const Input_Event& event);
