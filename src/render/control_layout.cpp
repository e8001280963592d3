// render/control_layout.cpp - the box layout's height for a width, the equal-width cells and the flow.
#include "render/control_layout.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QWidget>

#include <algorithm>

#include "main/application.h"

namespace {

// Implements three layouts: a box whose height for a width is corrected towards item minimums, a
// row of equally wide cells, and a flow that breaks items into lines. The last two keep their
// items in a shared list base that owns the layout items. In the flow, DoLayout serves both
// measuring and placing, so the size it reports and the lines it builds follow the same breaks;
// FinishLine settles heights and free space once a line is complete. Expands tells the placing
// code whether an item may grow beyond its hint.
bool Expands(QLayoutItem* item, Qt::Orientation orientation) {
  if (QWidget* widget = item->widget()) {
    QSizePolicy policy = widget->sizePolicy();
    return (orientation == Qt::Horizontal ? policy.horizontalPolicy() : policy.verticalPolicy()) &
           QSizePolicy::ExpandFlag;
  }
  return item->expandingDirections() & orientation;
}

}  // namespace

// --- the box layout -------------------------------------------------------------------

int Control_BoxLayout::heightForWidth(int width) const {
  if (!hasHeightForWidth()) return -1;
  int height = QBoxLayout::heightForWidth(width);
  if (direction() != TopToBottom) return height;
  // QBoxLayout counts items without height-for-width at their size hint; here they count at their
  // minimum. A result of 200 containing an item with hint 30 and minimum 22 becomes 192.
  for (int i = 0, n = count(); i < n; ++i) {
    QLayoutItem* item = itemAt(i);
    if (item->hasHeightForWidth()) continue;
    int minimum = item->minimumSize().height();
    int hint = item->sizeHint().height();
    if (minimum != hint) height += minimum - hint;
  }
  return height;
}

// --- the item list --------------------------------------------------------------------------

Control_ItemListLayout::~Control_ItemListLayout() {
  // At session end the widgets' own teardown takes the items with them.
  if (Main_IsSessionClosing()) return;
  // Deleting a widget's layout item does not delete the widget, which belongs to its parent.
  qDeleteAll(items_);
  items_.clear();
}

void Control_ItemListLayout::addItem(QLayoutItem* item) {
  items_.append(item);
  invalidate();
}

void Control_ItemListLayout::InsertWidget(int index, QWidget* widget, Qt::Alignment alignment) {
  addChildWidget(widget);
  auto* item = new QWidgetItem(widget);
  item->setAlignment(alignment);
  // An index out of range is pulled to the nearest end: with 3 items, -1 inserts at the front and
  // 9 appends.
  items_.insert(std::clamp(index, 0, static_cast<int>(items_.size())), item);
  invalidate();
}

// Null past the end is how Qt's own code stops when it walks a layout.
QLayoutItem* Control_ItemListLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

// The item leaves the list, so the caller owns it from here on; a bad index yields null.
QLayoutItem* Control_ItemListLayout::takeAt(int index) {
  QLayoutItem* item = index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
  invalidate();
  return item;
}

// --- equal-width cells ------------------------------------------------------------------

int Control_HlEqLayout::Spacing() const {
  if (spacing() >= 0) return spacing();
  if (QWidget* parent = parentWidget()) {
    int metric = parent->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, parent);
    if (metric >= 0) return metric;
  }
  // A negative metric means the style has no uniform spacing. The control types of all items are
  // joined, so one value serves every gap and the cells can stay equal.
  QSizePolicy::ControlTypes types;
  for (QLayoutItem* item : items_) types |= item->controlTypes();
  QStyle* style = parentWidget() ? parentWidget()->style() : QApplication::style();
  return std::max(0, style->combinedLayoutSpacing(types, types, Qt::Horizontal));
}

QSize Control_HlEqLayout::minimumSize() const {
  QMargins margins = contentsMargins();
  int n = static_cast<int>(items_.size());
  if (n == 0) return QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
  int widest = 0, tallest = 0, top = margins.top(), bottom = margins.bottom();
  for (QLayoutItem* item : items_) {
    QSize minimum = item->minimumSize();
    widest = std::max(widest, minimum.width());
    tallest = std::max(tallest, minimum.height());
    if (QWidget* widget = item->widget()) {
      // A style may let a widget reach beyond its layout rectangle. The margins grow to cover that
      // overhang, measured from the current geometries.
      top = std::max(top, item->geometry().top() - widget->geometry().top());
      bottom = std::max(bottom, widget->geometry().bottom() - item->geometry().bottom());
    }
  }
  int left = margins.left(), right = margins.right();
  if (QWidget* widget = items_.first()->widget())
    left = std::max(left, items_.first()->geometry().left() - widget->geometry().left());
  if (QWidget* widget = items_.last()->widget())
    right = std::max(right, widget->geometry().right() - items_.last()->geometry().right());
  // Each cell must hold the widest item: three items, the widest 80, with spacing 6 and no margins
  // need 3 * 80 + 2 * 6 = 252.
  return QSize(widest * n + Spacing() * (n - 1) + left + right, tallest + top + bottom);
}

void Control_HlEqLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  int n = static_cast<int>(items_.size());
  if (n == 0) return;
  QMargins margins = contentsMargins();
  QRect contents = rect.adjusted(margins.left(), margins.top(), -margins.right(), -margins.bottom());
  int spacing = Spacing();
  // Integer division keeps the cells equal and leaves the rest unused: 200 wide with 3 items and
  // spacing 6 gives (200 - 12) / 3 = 62, and 2 pixels remain.
  int cellWidth = (contents.width() - (n - 1) * spacing) / n;
  for (int i = 0; i < n; ++i) {
    QLayoutItem* item = items_.at(i);
    QRect cell(contents.left() + i * (cellWidth + spacing), contents.top(), cellWidth, contents.height());
    QSize size = item->sizeHint();
    if (item->hasHeightForWidth()) size.setHeight(item->heightForWidth(cellWidth));
    // An item keeps its hinted width only if it is narrower than the cell and does not expand;
    // otherwise it takes the full cell, which also cuts hints that are too wide. The height
    // follows the same rule.
    if (!(cell.width() > size.width() && !Expands(item, Qt::Horizontal))) size.setWidth(cell.width());
    if (!(cell.height() > size.height() && !Expands(item, Qt::Vertical))) size.setHeight(cell.height());
    item->setGeometry(QStyle::alignedRect(QApplication::layoutDirection(), item->alignment(), size, cell));
  }
}

bool Control_HlEqLayout::hasHeightForWidth() const {
  return std::any_of(items_.begin(), items_.end(), [](QLayoutItem* item) { return item->hasHeightForWidth(); });
}

int Control_HlEqLayout::heightForWidth(int width) const {
  int n = static_cast<int>(items_.size());
  if (n == 0) return 0;
  int cellWidth = (width - (n - 1) * Spacing()) / n;
  int tallest = 0;
  for (QLayoutItem* item : items_)
    tallest = std::max(tallest, item->hasHeightForWidth() ? item->heightForWidth(cellWidth) : item->sizeHint().height());
  return tallest;
}

// --- the flow ------------------------------------------------------------------------------

QSize Control_FlowLayout::minimumSize() const {
  // Items can wrap onto lines of their own, so the widest single item sets the least width, not
  // the sum.
  int width = -1, height = -1;
  for (QLayoutItem* item : items_) {
    QSize minimum = item->minimumSize();
    width = std::max(width, minimum.width());
    height = std::max(height, minimum.height());
  }
  QMargins margins = contentsMargins();
  return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void Control_FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  DoLayout(rect, false);
}

int Control_FlowLayout::heightForWidth(int width) const { return DoLayout(QRect(0, 0, width, 0), true).height(); }

// A width this large keeps ordinary content on one line, so the hint is the unwrapped size.
QSize Control_FlowLayout::sizeHint() const { return DoLayout(QRect(0, 0, 1000000, 0), true); }

int Control_FlowLayout::SpacingOf(QLayoutItem* item, Qt::Orientation orientation) const {
  if (spacing() >= 0) return spacing();
  int found = -1;
  if (QObject* parent = this->parent()) {
    if (parent->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(parent);
      found = widget->style()->pixelMetric(
          orientation == Qt::Horizontal ? QStyle::PM_LayoutHorizontalSpacing : QStyle::PM_LayoutVerticalSpacing,
          nullptr, widget);
    } else {
      // The parent of a layout is either a widget or another layout, which is what makes this cast
      // valid.
      found = static_cast<QLayout*>(parent)->spacing();
    }
  }
  if (found >= 0) return found;
  QWidget* widget = item->widget();
  QStyle* style = widget ? widget->style() : QApplication::style();
  return style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, orientation, nullptr, widget);
}

namespace {

// Completes the line whose cells start at `first`: heights by the baseline band, then the free space.
void FinishLine(QList<QRect>& cells, int first, int y, int lineHeight, int baseline, int spacer, int right,
                bool justify) {
  int last = static_cast<int>(cells.size()) - 1;
  if (last < first) return;
  // Both values are the last pixel inside, so their difference is the number of unused pixels on
  // the line.
  int free = right - cells.at(last).right();
  for (int k = last; k >= first; --k) {
    QRect& cell = cells[k];
    // Baseline cells share a band at the bottom of the line. With y = 0, line height 60 and
    // baseline 24, a cell 20 high gets 36 to 59, while one 60 high spans 0 to 59. With no
    // baseline, cells with a height fill the whole line.
    if (lineHeight == baseline || cell.height() > baseline) {
      cell.setBottom(cell.top() + lineHeight - 1);
    } else {
      cell.setTop(y + lineHeight - baseline);
      cell.setBottom(y + lineHeight - 1);
    }
    // The line's last spacer takes all the free room and the cells after it move to the right
    // edge; justifying is then skipped.
    if (spacer >= 0) {
      if (k > spacer) cell.translate(free, 0);
      else if (k == spacer) cell.setRight(cell.right() + free);
    }
  }
  if (spacer < 0 && justify) {
    // Shares are computed from the total so that no pixel is lost: free = 10 over 3 cells moves
    // the left edges by 0, 3 and 6 and the right edges by 3, 6 and 10.
    int m = last - first + 1;
    for (int k = 0; k < m; ++k) {
      QRect& cell = cells[first + k];
      int newLeft = cell.left() + k * free / m;
      cell.setRight(cell.right() + (k + 1) * free / m);
      cell.setLeft(newLeft);
    }
  }
}

}  // namespace

// Works in two passes: the first breaks the items into lines and collects one cell per item, the
// second hands the cells to the items. With measureOnly no cell is kept and no item is moved, but
// y, lineHeight and widest advance the same way. The height of rect is not used.
QSize Control_FlowLayout::DoLayout(const QRect& rect, bool measureOnly) const {
  QMargins margins = contentsMargins();
  int left = rect.left() + margins.left();
  int top = rect.top() + margins.top();
  int right = rect.right() - margins.right();
  int available = right + 1 - left;
  int x = left, y = top, lineHeight = 0, baseline = 0, spacer = -1, widest = left;
  int lineStart = 0;   // the first cell of the current line
  QList<QRect> cells;
  int n = static_cast<int>(items_.size());
  for (int g = 0; g < n; ++g) {
    QLayoutItem* item = items_.at(g);
    int sx = SpacingOf(item, Qt::Horizontal);
    int sy = SpacingOf(item, Qt::Vertical);
    QSize hint = item->sizeHint();
    // An item wider than the whole line is cut to it.
    int w = std::min(hint.width(), available);
    int h = hint.height();
    bool isSpacer = item->spacerItem() != nullptr;
    int nextX = x + w;
    int overflow = nextX - (right + 1);
    if (overflow > 0 && g > 0) {
      // Squeezing keeps the item on this line if it is a spacer or follows one. Cells do not exist
      // while measuring, so only nextX is corrected then.
      if (squeeze_ && (isSpacer || spacer >= 0)) {
        if (!measureOnly) {
          if (isSpacer) {
            x -= overflow;
            if (!cells.isEmpty() && cells.size() > lineStart) cells.last().setRight(cells.last().right() - overflow);
          } else {
            // The spacer gives up the room (and the cells after it move left with it), down to nothing.
            QRect& room = cells[spacer];
            // With an overflow of 30, a spacer of 50 shrinks to 20 and the item keeps its width. A
            // spacer of 20 vanishes, and the item gives up the other 10.
            int taken = std::min(overflow, room.width());
            room.setRight(room.right() - taken);
            for (int k = spacer + 1; k < cells.size(); ++k) cells[k].translate(-taken, 0);
            x -= taken;
            w -= overflow - taken;
          }
          nextX = right + 1;
        }
      } else {
        if (!measureOnly) FinishLine(cells, lineStart, y, lineHeight, baseline, spacer, right, justify_);
        y += lineHeight + sy;
        x = left;
        nextX = left + w;
        spacer = -1;
        baseline = 0;
        lineHeight = 0;
        // The next cell opens the new line. Cell and item indexes stay equal because each item
        // adds exactly one cell, which is why spacer can hold g.
        lineStart = static_cast<int>(cells.size());
      }
    }
    lineHeight = std::max(lineHeight, h);
    if (h < 50 && item->alignment() == Qt::AlignBaseline) baseline = std::max(baseline, h);
    // nextX excludes the spacing after the item, so a trailing gap does not widen the result.
    widest = std::max(widest, nextX);
    if (!measureOnly) cells.append(QRect(x, y, std::max(w, 0), h));
    x = nextX + sx;
    if (isSpacer) spacer = g;
  }
  if (!measureOnly && !cells.isEmpty()) {
    // The loop finishes a line only when the next one starts, so the last line is still open here.
    FinishLine(cells, lineStart, y, lineHeight, baseline, spacer, right, justify_);
    for (int g = 0; g < n; ++g) {
      QLayoutItem* item = items_.at(g);
      QRect cell = cells.at(g);
      if (item->spacerItem()) {
        item->setGeometry(cell);
        // In a line edit the text gets the spacer's room: with a content area of 0 to 199 and a
        // spacer at 20 to 169, the side margins become 20 and 30.
        if (auto* edit = qobject_cast<QLineEdit*>(parentWidget()))
          edit->setTextMargins(cell.left() - left, cell.top() - top, right - cell.right(), 0);
        continue;
      }
      Qt::Alignment alignment = item->alignment();
      // FinishLine already placed the cell in the baseline band; inside it the item is centred.
      if (alignment == Qt::AlignBaseline) alignment = Qt::AlignVCenter;
      QSize size = item->sizeHint();
      size.setWidth(std::min(size.width(), cell.width()));
      if (!justify_) cell = QStyle::alignedRect(QApplication::layoutDirection(), alignment, size, cell);
      // An expanding last item is stretched to the right edge even when the flow is not justified.
      if (cell.right() > right || (g == n - 1 && Expands(item, Qt::Horizontal))) cell.setRight(right);
      item->setGeometry(cell);
    }
  }
  // widest and y already contain the left and top margins, so only the opposite ones are added; an
  // empty flow yields just its margins.
  return QSize(widest - rect.left() + margins.right(), y + lineHeight - rect.top() + margins.bottom());
}
