// render/control_combodelegate.cpp - separator rows and item tool tips of combo-box popups.
#include "render/control_combodelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <QWhatsThis>

// Draws and measures the popup rows of a combo box, with special care for separators and clipped
// items. A separator is known only by its accessible description, and both paint and sizeHint ask
// this function before they leave ordinary rows to Qt. helpEvent uses sizeHint too, to find out
// whether an item is wider than the popup shows.
bool Control_IsSeparatorIndex(const QModelIndex& index) {
  return index.data(Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
}

Control_ComboBoxDelegate::Control_ComboBoxDelegate(QObject* parent, QComboBox* combo)
    : Control_StyledDelegate(parent), combo_(combo) {}

void Control_ComboBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  if (!Control_IsSeparatorIndex(index)) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOption line;
  line.rect = option.rect;
  // The line runs across the whole popup, not only the first column's cell.
  if (auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) line.rect.setWidth(view->viewport()->width());
  // The box is held by a QPointer, which turns null when the box is destroyed; the application's
  // style then draws the line.
  QWidget* widget = combo_.data();
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &line, painter, widget);
}

QSize Control_ComboBoxDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The frame width comes from the box's style, so without a box a separator is measured like an
  // ordinary row.
  if (combo_ && Control_IsSeparatorIndex(index)) {
    // The row becomes as thin as a frame line; the width hardly matters, since paint stretches the
    // line across the viewport.
    int side = combo_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, combo_);
    return QSize(side, side);
  }
  return QStyledItemDelegate::sizeHint(option, index);
}

bool Control_ComboBoxDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                         const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event && view && event->type() == QEvent::ToolTip && !QWhatsThis::inWhatsThisMode() && index.isValid() &&
      index.row() >= 0 && index.column() >= 0 && index.model()) {
    // Only an item that needs more width than the viewport has gets its full text. With a hint of
    // 260 in a viewport of 200 the text is shown; at 200 it is not.
    if (sizeHint(option, index).width() > view->viewport()->width()) {
      QRect rect = view->visualRect(index);
      rect.moveTopLeft(view->viewport()->mapToGlobal(rect.topLeft()));
      QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view, rect);
      event->accept();
      return true;
    }
  }
  // Items that fit, and other kinds of help event, get Qt's default handling, such as the model's
  // own tool tip.
  return QAbstractItemDelegate::helpEvent(event, view, option, index);
}

void Control_ComboBoxDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
}
