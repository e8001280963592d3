// render/control_combodelegate.h - the item delegate of combo-box popups: separator rows and clipped items.
//
// Control_StyledDelegate is the common base of the runtime's item delegates;
// it adds nothing to QStyledItemDelegate yet, but keeps one type that the
// list and combo delegates share. Control_ComboBoxDelegate draws the row
// that QComboBox::insertSeparator marks as a thin tool-bar separator, and
// shows the full text of an item wider than the popup as a tool tip. It
// serves combo boxes whose style draws the popup as a list (not as a native
// menu); the line edit's completer delegate derives from it.
#pragma once

#include <QComboBox>
#include <QPointer>
#include <QStyledItemDelegate>


class QModelIndex;

class Control_StyledDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit Control_StyledDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
};

// Whether the row is the separator that QComboBox::insertSeparator made (its accessible description says so).
bool Control_IsSeparatorIndex(const QModelIndex& index);

class Control_ComboBoxDelegate : public Control_StyledDelegate {
  Q_OBJECT

 public:
  // `parent` is the popup's view; `combo` the box it serves (may be null for a view without a box).
  Control_ComboBoxDelegate(QObject* parent, QComboBox* combo);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
  QComboBox* Combo() const { return combo_; }

 private:
  QPointer<QComboBox> combo_;   // not owned
};
