// render/control_delegate.h - the cell delegate of list, tree and table controls.
//
// The delegate paints each cell with the platform style, asks the model for
// shorter display texts (kinds 2 and 3) when a text does not fit, lays out
// the two-line rows of lists whose columns are paired by their header
// alignment (left and right parts, the first line in the normal font, the
// later ones at 75 % with 12 x 12 icons), paints the cell and row panes
// over the styled item, and answers size hints: measured heights for rows
// whose cells wrap, and for rows nobody has measured yet the last height
// measured, so that a large tree is not measured row by row. Cells are
// edited with application controls (Control_ContentAt) or pop-up windows
// (Control_PopUpEditorAt); the editor control is live, so the delegate
// neither loads nor stores data. Escape closes the editor one event-loop
// turn after the editor saw the key, reverting.
#pragma once

#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <QStyleOptionViewItem>

#include <cstdint>
#include <vector>

#include "render/control_combodelegate.h"

class Control_ListInstance;

// One part of a line of a two-line row: the cell shown (invalid: the part is empty), its option and text area.
struct Control_LinePart {
  QModelIndex index;
  QStyleOptionViewItem option;
  QRect textRect;
};
struct Control_Line {
  Control_LinePart left, right;
};
using Control_LineLayout = std::vector<Control_Line>;

// Set while a view paints rows (the table around its paint event, the tree around each row).
extern uint8_t Control_RowPainting;

class Control_ListDelegate : public Control_StyledDelegate {
  Q_OBJECT

 public:
  explicit Control_ListDelegate(Control_ListInstance* list);
  ~Control_ListDelegate() override;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
  void setEditorData(QWidget*, const QModelIndex&) const override {}
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // Completes the option for the index; answers the style's text rectangle.
  QRect PrepareOption(QStyleOptionViewItem& option, const QModelIndex& index, bool small) const;
  QSize MeasureItem(const QStyleOptionViewItem& option, const QRect& rect, const QModelIndex& index, bool small,
                    bool measureWidths) const;
  QSize CellSizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const;
  // One item, or one part of a two-line row, with the shorter texts the model has when it does not fit.
  void PaintItem(QPainter* painter, QStyleOptionViewItem option, const QRect& textRect, const QModelIndex& index,
                 bool part) const;
  Control_LineLayout LayoutLines(const QStyleOptionViewItem& option, const QModelIndex& index) const;
  // A click (single) or a tool-tip request at a viewport point of the cell, offered to its panes: -1 none took it.
  int32_t HitPanes(const QPoint& point, const QModelIndex& index, bool single, bool right);
  // The list base's name of the pane hit: -1 the view handles it; 0 the application must (queued); else handled.
  int32_t HitTest(const QPoint& position, const QModelIndex& index, bool isClick, bool isRight) {
    return HitPanes(position, index, isClick, isRight);
  }
  // The index of the other list's view model at the same place (rows by position under the same path).
  static QModelIndex MapIndexTo(Control_ListInstance* from, Control_ListInstance* to, const QModelIndex& index);
  static QWidget* CreateCellEditor(Control_ListInstance* list, QWidget* parent, const QModelIndex& index);
  Control_ListInstance* List() const { return list_; }
  // The standard row height of the normal (false) or small item; -1 until computed.
  static int32_t StandardRowHeight(bool small);

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
  bool eventFilter(QObject* object, QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  Control_ListInstance* list_;
  int32_t closeTimer_ = -1;   // the zero-delay timer that closes the editor after Escape
  uint8_t rootIndent_;        // Control_Flags bit 9: column 0 loses one more indentation step
};
