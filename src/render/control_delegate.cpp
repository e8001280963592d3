// render/control_delegate.cpp - the cell delegate: painting, two-line rows, sizes, editors, index mapping.
#include "render/control_delegate.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimerEvent>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "render/control_bind.h"
#include "render/control_combobox.h"
#include "render/control_factory.h"
#include "render/control_frame.h"
#include "render/control_header.h"
#include "render/control_list.h"
#include "render/model.h"
#include "render/window.h"
#include "type/strings_.h"

// Prepares, paints, measures, edits and hit-tests the cells of a list view. PrepareOption fills a
// style option and finds the text rectangle; PaintItem and MeasureItem work from that pair, and
// LayoutLines uses PrepareOption and MeasureItem to stack the columns of a two-line row for
// painting, sizing and hit tests alike. sizeHint sits on top of CellSizeHint and keeps row heights
// in the list. Some state is shared beyond one call: the standard heights, Control_MeasuredExtent,
// which must be reset before a measurement, and the model's display kind, which must be back at 1
// after a cell is painted.
uint8_t Control_RowPainting = 0;

namespace {

// -1 means not measured yet. MeasureItem fills a slot at its first call for a list with uniform
// row heights, so StandardRowHeight can answer -1 before that.
int32_t standardHeights[2] = {-1, -1};   // normal, small; computed once for the process

QStyle* StyleOf(const QStyleOptionViewItem& option) {
  return option.widget ? option.widget->style() : QApplication::style();
}

// Whether the text is too wide for the text rectangle (a text that exactly fills it counts as too wide).
bool TooWide(const QStyleOptionViewItem& option, const QRect& textRect) {
  // QRect::right() is left + width - 1, so a rectangle 100 wide with a margin of 3 leaves 99 - 0 -
  // 1 - 6 = 92: a text of 91 fits, one of 92 does not.
  const int margin = StyleOf(option)->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget);
  const int available = textRect.right() - textRect.left() - 1 - 2 * margin;
  return option.fontMetrics.horizontalAdvance(option.text) >= available;
}

}  // namespace

int32_t Control_ListDelegate::StandardRowHeight(bool small) { return standardHeights[small ? 1 : 0]; }

// Flag 0x200 is read once here; CellSizeHint then counts one more level of indent for column 0.
Control_ListDelegate::Control_ListDelegate(Control_ListInstance* list)
    : Control_StyledDelegate(list->GetWidget()), list_(list), rootIndent_((list->Flags() & 0x200) ? 1 : 0) {}

Control_ListDelegate::~Control_ListDelegate() = default;

// --- options -------------------------------------------------------------------------------

void Control_ListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // A check box without text that is aligned right sits at the right edge.
  if ((option->features & QStyleOptionViewItem::HasCheckIndicator) && option->text.isEmpty() &&
      (option->displayAlignment & Qt::AlignRight))
    option->direction = Qt::RightToLeft;
}

// Changes the option in place and returns its text rectangle. The order matters: initStyleOption
// takes alignment, font, icon size and background from the model, so the adjustments below must
// follow it or they would be overwritten.
QRect Control_ListDelegate::PrepareOption(QStyleOptionViewItem& option, const QModelIndex& index, bool small) const {
  if (list_->multiLineColumns_.contains(index.column())) option.features |= QStyleOptionViewItem::WrapText;
  initStyleOption(&option, index);
  if (!list_->uniformRowHeights_) {
    option.displayAlignment = (option.displayAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop;
    option.decorationAlignment = (option.decorationAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop;
  }
  // The smaller lines of two-line rows use three quarters of the font: 10 points become 7.5. A
  // font set in pixels has no positive point size and takes the second branch, where 13 becomes 9.
  // The metrics are a separate copy in the option and must be rebuilt, since TooWide measures with
  // them.
  if (small) {
    if (option.font.pointSizeF() > 0) option.font.setPointSizeF(option.font.pointSizeF() * 0.75);
    else if (option.font.pixelSize() > 0) option.font.setPixelSize(std::max(1, option.font.pixelSize() * 3 / 4));
    option.fontMetrics = QFontMetrics(option.font);
    option.decorationSize = QSize(12, 12);
  }
  // Shading gives way to a background that the model set, and appears only while rows are being
  // painted.
  if (Control_RowPainting && list_->shadedColumns_.contains(index.column()) &&
      option.backgroundBrush.style() == Qt::NoBrush)
    option.backgroundBrush = QBrush(QColor(247, 247, 247));
  // Asked last, because the style derives the text rectangle from the font, check box, icon and
  // alignment settled above.
  return StyleOf(option)->subElementRect(QStyle::SE_ItemViewItemText, &option, option.widget);
}

// --- painting ------------------------------------------------------------------------------

void Control_ListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  // Cells wholly to the left or right of the viewport are skipped before any model data is
  // fetched.
  if (option.rect.right() < 0) return;
  if (!Control_RowPainting && list_->rowPaintingOnly_) return;
  if (option.rect.left() > list_->GetView()->viewport()->width()) return;
  QStyleOptionViewItem copy = option;
  // Leaves the last pixel column or row free for the grid line; CellSizeHint adds the same pixel
  // to the size.
  copy.rect.adjust(0, 0, -int(list_->showVerticalGrid_), -int(list_->showHorizontalGrid_));
  if (!Control_RowPainting || list_->hideSelectedState_) copy.state &= ~QStyle::State_Selected;
  if (list_->twoLineRows_) {
    // The parts come back with their options already prepared, so they go straight to PaintItem; a
    // line with only one side filled has an invalid index on the other.
    for (const Control_Line& line : LayoutLines(copy, index)) {
      for (const Control_LinePart* part : {&line.left, &line.right})
        if (part->index.isValid()) PaintItem(painter, part->option, part->textRect, part->index, true);
    }
    return;
  }
  QRect textRect = PrepareOption(copy, index, false);
  PaintItem(painter, copy, textRect, index, false);
}

// Takes the option by value because a shorter text may replace the one in it.
void Control_ListDelegate::PaintItem(QPainter* painter, QStyleOptionViewItem option, const QRect& textRect,
                                     const QModelIndex& index, bool part) const {
  // If there is no kind 2 text, the full text stays and the kind returns to 1. If kind 2 exists
  // but is still too wide and there is no kind 3, the kind 2 text stays and the kind returns to 2.
  // So the kind matches the text shown when the panes are drawn.
  if ((option.features & QStyleOptionViewItem::HasDisplay) && TooWide(option, textRect)) {
    // The model's shorter texts: kind 2, then kind 3, which stays whether it fits or not.
    Model::SetDisplayKind(2);
    QVariant shorter = index.data(Qt::DisplayRole);
    if (!shorter.isValid() || shorter.isNull()) {
      Model::SetDisplayKind(1);
    } else {
      option.text = displayText(shorter, option.locale);
      if (TooWide(option, textRect)) {
        Model::SetDisplayKind(3);
        QVariant shortest = index.data(Qt::DisplayRole);
        if (!shortest.isValid() || shortest.isNull()) Model::SetDisplayKind(2);
        else option.text = displayText(shortest, option.locale);
      }
    }
  }
  // A part is a piece of a row, not a cell of its own: without this, focus frame and hover would
  // be drawn around single parts.
  if (part) {
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    option.viewItemPosition = QStyleOptionViewItem::Middle;
  }
  StyleOf(option)->drawControl(QStyle::CE_ItemViewItem, &option, painter, option.widget);
  // The panes go on top of what the style drew, and still under the display kind chosen above.
  list_->DrawCellPanes(false, false, false, 0, index, painter, 0, option, textRect, true, true, false);
  // The kind is not held per cell, so leaving 2 or 3 behind would shorten the texts of later
  // reads.
  Model::SetDisplayKind(1);
}

// Gives the parts of a two-line row with their final rectangles, top line first. Despite the name
// there can be more than two lines: three left-aligned columns make three.
Control_LineLayout Control_ListDelegate::LayoutLines(const QStyleOptionViewItem& option,
                                                     const QModelIndex& index) const {
  // Column pairing by the header's alignment: each column goes into the first line whose part on its side is free.
  struct Pair {
    int left = -1, right = -1;
  };
  std::vector<Pair> pairs;
  const QAbstractItemModel* model = index.model();
  const int columns = model ? std::min(list_->columnCount_, model->columnCount(index.parent())) : 0;
  for (int c = 0; c < columns; ++c) {
    const bool right = model->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignRight;
    // Header alignments left, left, right give columns 0 and 2 on the first line and column 1 on
    // the second: a later column may move up into a free side.
    auto free = std::find_if(pairs.begin(), pairs.end(), [right](const Pair& p) { return (right ? p.right : p.left) < 0; });
    if (free == pairs.end()) free = pairs.insert(pairs.end(), Pair());
    (right ? free->right : free->left) = c;
  }
  QStyle* style = StyleOf(option);
  // The same amount that TooWide takes off a width, so a right part of measured width plus margin
  // has exactly the measured width available for its text.
  const int margin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1);
  Control_LineLayout lines;
  QStyleOptionViewItem base = option;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const bool small = i > 0;
    Control_Line line;
    int d = 0, height = 0;
    // The right part comes first because its width d decides what is left for the other side. In a
    // row from 0 to 199 with d = 60, the right part covers 140 to 199 and the left one 0 to 139.
    if (pairs[i].right >= 0) {
      Control_LinePart& part = line.right;
      part.option = base;
      part.option.displayAlignment = (part.option.displayAlignment & ~Qt::AlignHorizontal_Mask) | Qt::AlignRight;
      part.index = index.sibling(index.row(), pairs[i].right);
      part.textRect = PrepareOption(part.option, part.index, small);
      QSize size = MeasureItem(part.option, part.textRect, part.index, small, true);
      d = size.width() + margin;
      part.option.rect.setLeft(part.option.rect.right() - d + 1);
      part.textRect.setLeft(part.textRect.right() - d + 1);
      height = size.height();
    }
    if (pairs[i].left >= 0) {
      Control_LinePart& part = line.left;
      part.option = base;
      part.option.rect.setRight(part.option.rect.right() - d);
      part.option.displayAlignment = (part.option.displayAlignment & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft;
      part.index = index.sibling(index.row(), pairs[i].left);
      part.textRect = PrepareOption(part.option, part.index, small);
      // Only the height is wanted here: the left part takes the remaining width whatever its text
      // needs, and PaintItem may shorten the text.
      height = std::max(height, MeasureItem(part.option, part.textRect, part.index, small, false).height());
    }
    // Both sides get the height of the taller one, which lets CellSizeHint read a line's height
    // from either part.
    for (Control_LinePart* part : {&line.left, &line.right}) {
      part->option.rect.setBottom(part->option.rect.top() + height - 1);
      part->textRect.setBottom(part->textRect.top() + height - 1);
    }
    // The next line starts directly below this one.
    base.rect.setTop(base.rect.top() + height);
    lines.push_back(line);
  }
  return lines;
}

// --- sizes ---------------------------------------------------------------------------------

QSize Control_ListDelegate::MeasureItem(const QStyleOptionViewItem& option, const QRect& rect,
                                        const QModelIndex& index, bool small, bool measureWidths) const {
  QStyle* style = StyleOf(option);
  QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), option.widget);
  const bool uniform = list_->uniformRowHeights_;
  // Panes are measured only where they can matter: for height when rows may differ, for width when
  // the caller asks.
  if (!uniform || measureWidths) {
    // The extent is shared and outlives the call, so it must be marked empty first or the previous
    // cell's panes would count. The null painter makes this a measuring run.
    Control_MeasuredExtent.verticalEmpty = Control_MeasuredExtent.horizontalEmpty = true;
    list_->DrawCellPanes(false, false, false, 0, index, nullptr, measureWidths, option, rect, true, false, false);
    if (!uniform && !Control_MeasuredExtent.verticalEmpty)
      size.setHeight(std::max(size.height(), Control_MeasuredExtent.bottom - Control_MeasuredExtent.top));
    if (measureWidths && !Control_MeasuredExtent.horizontalEmpty)
      size.setWidth(std::max(size.width(), Control_MeasuredExtent.right - Control_MeasuredExtent.left));
  }
  int32_t& slot = standardHeights[small ? 1 : 0];
  // The standard height is measured with a check box and an icon added, so that rows with and
  // without them come out equally high.
  if (uniform && slot == -1) {
    QStyleOptionViewItem standard = option;
    standard.checkState = Qt::Checked;
    standard.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
    standard.decorationSize = small ? QSize(12, 12) : QSize(16, 16);
    slot = style->sizeFromContents(QStyle::CT_ItemViewItem, &standard, QSize(), option.widget).height();
  }
  return QSize(size.width(), std::max(slot, size.height()));
}

QSize Control_ListDelegate::CellSizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size;
  const bool uniform = list_->uniformRowHeights_;
  if (uniform && !list_->twoLineRows_) {
    QStyleOptionViewItem copy = option;
    QRect textRect = PrepareOption(copy, index, false);
    size = MeasureItem(copy, textRect, index, false, false);
  } else {
    QStyleOptionViewItem copy = option;
    if (list_->multiLineColumns_.contains(index.column()) || !uniform) {
      int depth = 0;
      for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) ++depth;
      // A column 0 cell two levels down in a list with rootIndent_ 1 loses 20 * (2 + 1) = 60
      // pixels. Wrapped text needs the true width, since fewer pixels can mean more lines.
      const int indent = index.column() == 0 ? 20 * (depth + rootIndent_) : 0;
      copy.rect = QRect(0, 0, list_->header_->sectionSize(index.column()) - indent,
                        list_->GetView()->viewport()->height());
    }
    if (list_->twoLineRows_) {
      Control_LineLayout lines = LayoutLines(copy, index);
      int width = -1, height = -1;
      for (const Control_Line& line : lines) {
        int sum = (line.left.index.isValid() ? line.left.option.rect.width() : 0) +
                  (line.right.index.isValid() ? line.right.option.rect.width() : 0);
        width = std::max(width, sum);
        height += line.left.index.isValid() ? line.left.option.rect.height() : line.right.option.rect.height();
      }
      size = QSize(width, height);
    } else {
      QRect textRect = PrepareOption(copy, index, false);
      size = MeasureItem(copy, textRect, index, false, false);
    }
  }
  size += QSize(list_->showVerticalGrid_, list_->showHorizontalGrid_);
  // A list that follows a sibling takes the sibling's row height over its own, grid line included,
  // so that the rows of both stay level.
  if (list_->hasMaster_ && list_->sibling_)
    size.setHeight(list_->sibling_->RowHeight(MapIndexTo(list_, list_->sibling_, index)));
  return size;
}

QSize Control_ListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  Control_ListInstance* list = list_;
  // Uniform rows are measured directly. The same branch serves calls that come back here while
  // measuring_ is raised; they must reach a real measurement and not the height table.
  if (list->uniformRowHeights_ || list->measuring_) {
    QSize s = CellSizeHint(option, index);
    if (list->twoLineRows_ || (list->hasMaster_ && list->sibling_) || list->uniformRowHeights_) return s;
    // A row measured with columns scrolled out to the left: they count too.
    QHeaderView* header = list->header_;
    const int b = header->visualIndexAt(0);
    // Done only for the column at the left edge, so that a row pays for it once. With b = 2, the
    // columns at visual positions 0 and 1 are measured as well and can raise the height.
    if (b > 0 && header->visualIndex(index.column()) == b) {
      for (int v = 0; v < b; ++v) {
        int logical = header->logicalIndex(v);
        QModelIndex other = index.sibling(index.row(), logical);
        if (other.isValid()) s.setHeight(std::max(s.height(), CellSizeHint(option, other).height()));
      }
    }
    return s;
  }
  // Heights belong to rows, so column 0 stands for the row; a persistent index follows it when
  // rows are inserted or removed above.
  const QPersistentModelIndex key(index.sibling(index.row(), 0));
  int32_t entry = list->rowHeights_.value(key, 0);
  // A row is measured if it is in measuredRows_ or if no height has been measured yet, and then
  // only while its entry is not positive. Other rows without an entry borrow the last measured
  // height: after a row of 34, an unmeasured one answers 34 too.
  if (list->measuredRows_.contains(key) || list->measuredValue_ < 0) {
    if (entry <= 0) {
      // The flag must be up during this call and down after it, or later requests would bypass the
      // table.
      list->measuring_ = true;
      entry = list->IndexRowSizeHint(index);
      list->measuring_ = false;
      list->measuredValue_ = entry;
    }
  } else if (entry == 0) {
    entry = std::abs(list->measuredValue_);
  }
  list->rowHeights_.insert(key, entry);
  // Entries can be negative; their magnitude is the height. The width is a constant 1, as this
  // branch answers for heights only.
  return QSize(1, std::abs(entry));
}

// Matches by position, not by content: row 4 under top row 2 is collected as 4, 2 and walked back
// as 2, then 4. The column is applied at the end, since the walk goes through column 0. If the
// other model lacks a row on the path, the result is invalid.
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

// --- panes ---------------------------------------------------------------------------------

int32_t Control_ListDelegate::HitPanes(const QPoint& point, const QModelIndex& index, bool single, bool right) {
  Control_ListInstance* list = list_;
  QStyleOptionViewItem option = list->GetViewOptions();
  option.rect = list->GetView()->visualRect(index);
  Model* model = list->GetModel();
  if (list->twoLineRows_) {
    Control_LineLayout lines = LayoutLines(option, index);
    for (size_t i = 0; i < lines.size(); ++i) {
      for (const Control_LinePart* part : {&lines[i].left, &lines[i].right}) {
        if (!part->index.isValid() || !part->option.rect.contains(point)) continue;
        // Panes are looked up by the source model's index, not by the one the view shows.
        QModelIndex source = list->ToSource(part->index);
        Model_Panes panes = source.isValid() ? model->PanesForCell(source, 0, 0, 0, 0) : Model_Panes();
        int32_t answer = list->HitPanes(point, part->option.rect.topLeft(), single, right, panes);
        if (answer != -1) return answer;
        if (single) continue;
        // No pane wanted the tip: the part's text, when it does not fit.
        QSize needed = MeasureItem(part->option, part->textRect, part->index, i > 0, true);
        if (part->option.rect.width() >= needed.width()) return 1;
        list->toolTipAnchor_ = QPoint();
        list->ShowToolTip(point.x(), point.y(), part->option.text);
        return 1;
      }
    }
    return -1;
  }
  QRect textRect = PrepareOption(option, index, false);
  QModelIndex source = list->ToSource(index);
  if (!source.isValid()) return -1;
  // Pane positions count from the text rectangle here, while two-line parts count from the part's
  // whole rectangle.
  return list->HitPanes(point, textRect.topLeft(), single, right, model->PanesForCell(source, 0, 0, 0, 0));
}

// --- editors -------------------------------------------------------------------------------

QWidget* Control_ListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                            const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  return CreateCellEditor(list_, parent, index);
}

QWidget* Control_ListDelegate::CreateCellEditor(Control_ListInstance* list, QWidget* parent, const QModelIndex& index) {
  AutoUnlocker frame;
  // The number is one-based and counts from the list's first column: index column 0 with
  // FirstColumn() 0 gives 1.
  const uint32_t n = static_cast<uint32_t>(index.column() + list->FirstColumn() + 1);
  HolderRunTime_Base* builder = Control_BuilderOf(kControl_ControlNaturalBuilder);
  HolderRunTime_Base* naturals = Control_BuilderOf(kControl_NaturalBuilder);
  if (!builder || !naturals) return nullptr;
  Recno_Ref at = builder->MakePair(list->GetObject(), naturals->MakeNatural(n));
  // A pop-up editor takes precedence over an in-place one. It is made for the view's window rather
  // than for parent, and this path does not call Control_SetCellEditor.
  if (Recno_Ref window = Control_Evaluate(kControl_PopUpEditorAt, at))
    return Window_Create(window, 1000000, 1000000, 1000000, 1000000, 0, list->GetView()->window());
  Recno_Ref object = Control_Evaluate(kControl_ContentAt, at);
  if (!object) return nullptr;
  Control_Instance* control = Control_Create(object, false, parent, false);
  // eventFilter and timerEvent find the editor through this registration when Escape is pressed.
  Control_SetCellEditor(control);
  // When the edit was started from the list's timer, a combo box opens its list at once, without
  // another click.
  if (list->inTimerEvent_)
    if (auto* combo = dynamic_cast<Control_ComboBoxInstance*>(control)) combo->OpenPopupSoon(0);
  return control->GetWidget();
}

void Control_ListDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
  QStyledItemDelegate::destroyEditor(editor, index);
  list_->ResetState();
}

bool Control_ListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
  // Raised just for the base class call, so that the list can tell changes made by the cell
  // itself, such as a toggled check box.
  list_->SetInEditorEvent(true);
  bool result = QStyledItemDelegate::editorEvent(event, model, option, index);
  list_->SetInEditorEvent(false);
  // The view handles the press too (current row and selection).
  if (event->type() == QEvent::MouseButtonPress) return false;
  return result;
}

void Control_ListDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const {
  if (editor->isWindow()) return;   // the pop-up editor keeps its place
  QStyledItemDelegate::updateEditorGeometry(editor, option, index);
  // Scrolling editors get at least six text lines, and editors whose height depends on their width
  // get that height; others keep the cell's size.
  int minimum = 0;
  if (qobject_cast<QAbstractScrollArea*>(editor)) minimum = 6 * editor->fontMetrics().height();
  else if (editor->hasHeightForWidth()) minimum = editor->heightForWidth(editor->width());
  else return;
  if (editor->height() >= minimum) return;
  const int viewportHeight = list_->GetView()->viewport()->height();
  QRect area = editor->geometry();
  // The height is capped before the move, so moving up cannot push the top above 0. In a viewport
  // 300 high, an editor at 250 that needs 96 would end at 345; it is moved to end at 299 and
  // starts at 204.
  area.setHeight(std::min(minimum, viewportHeight));
  if (area.bottom() >= viewportHeight) area.moveBottom(viewportHeight - 1);
  editor->setGeometry(area);
}

bool Control_ListDelegate::eventFilter(QObject* object, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && Control_CellEditor()) {
      // Closed on the next turn: the editor still sees the key.
      if (closeTimer_ < 0) closeTimer_ = startTimer(0, Qt::CoarseTimer);
      return false;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      auto* spin = qobject_cast<QAbstractSpinBox*>(object);
      // Without keyboard tracking the spin box takes over the typed text only when it handles
      // Enter itself. So the key is let through and the commit is queued behind it; committing
      // here would store the old value. The slot is called by name, so a wrong name would show
      // only at run time.
      if (spin && !spin->keyboardTracking()) {
        QMetaObject::invokeMethod(this, "_q_commitDataAndCloseEditor", Qt::QueuedConnection,
                                  Q_ARG(QWidget*, spin));
        return false;
      }
    }
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

void Control_ListDelegate::timerEvent(QTimerEvent* event) {
  if (event->timerId() != closeTimer_) {
    QObject::timerEvent(event);
    return;
  }
  killTimer(closeTimer_);
  // Makes the timer a single shot and lets the next Escape start a new one.
  closeTimer_ = -1;
  // The editor may have gone between the key and this turn, so it is looked up again. No
  // commitData is sent, so the typed value is dropped.
  if (Control_Instance* editor = Control_CellEditor())
    Q_EMIT closeEditor(editor->GetWidget(), QAbstractItemDelegate::RevertModelCache);
}
