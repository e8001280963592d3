// render/control_tree.cpp - the tree control: construction, event overrides, slots and the list operations.
#include "render/control_tree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "error/errors.h"
#include "events/depend.h"
#include "main/application.h"
#include "render/control_delegate.h"
#include "render/control_header.h"
#include "render/control_proxy.h"
#include "render/control_selection.h"
#include "render/gui.h"
#include "render/input.h"

namespace {

// Null reads as 0, and a value wider than 32 bits is narrowed by the cast.
int32_t IntegerOf(const Recno_Ref& value) { return value ? static_cast<int32_t>(value->ConstantValue()) : 0; }
bool BoolOf(const Recno_Ref& value) { return value && value->BoolValue(); }

}  // namespace

// --- the view ------------------------------------------------------------------------------

Control_TreeView::Control_TreeView(QWidget* parent) : QTreeView(parent) {
  // The index is dropped for activated and clicked, so these two handlers act without knowing the
  // item; expanded and collapsed pass it on.
  connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex&) { Activated(); });
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex&) { Clicked(); });
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) { Expanded(index); });
  connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) { Collapsed(index); });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { XOffsetChanged(value); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { YOffsetChanged(value); });
}

// --- construction --------------------------------------------------------------------------

Control_TreeInstance::Control_TreeInstance(const Recno_Ref& object, QWidget* parent)
    : Control_TreeView(parent), Control_ListInstance(object) {
  Init(false);
  setAnimated(true);
  setHeader(header_);
  // QTreeView answers a double click on a section handle with resizeColumnToContents. That is
  // taken off so that SectionHandleDoubleClicked, connected below, decides what happens.
  disconnect(header_, &QHeaderView::sectionHandleDoubleClicked, this, &QTreeView::resizeColumnToContents);
  setUniformRowHeights(true);
  const uint32_t f = flags_;
  setRootIsDecorated(f & 0x200);
  setExpandsOnDoubleClick(false);
  connect(header_, &QHeaderView::sectionClicked, this, [this](int logical) { SectionClicked(logical); });
  connect(header_, &QHeaderView::sectionMoved, this,
          [this](int logical, int from, int to) { SectionMoved(logical, from, to); });
  connect(header_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& position) { HeaderMenuRequested(position); });
  connect(header_, &QHeaderView::sectionResized, this,
          [this](int logical, int from, int to) { SectionResized(logical, from, to); });
  connect(header_, &QHeaderView::sectionHandleDoubleClicked, this,
          [this](int logical) { SectionHandleDoubleClicked(logical); });
  if (twoLineRows_ || (f & 0x20)) header_->hide();
  if (f & 0x400000) setIndentation(0);
  // A second, vertical header shares the tree's model. updateGeometries places it to the right of
  // the viewport and sets its section heights; the scroll bar's value serves as its pixel offset.
  if (f & 0x100000) {
    rowHeader_ = new Control_Header(Qt::Vertical, this);
    rowHeader_->setSectionResizeMode(QHeaderView::Fixed);
    rowHeader_->setModel(model());
    rowHeader_->show();
    connect(verticalScrollBar(), &QScrollBar::valueChanged, rowHeader_, &QHeaderView::setOffset);
  }
  // Two trees scroll vertically as one. scrollSyncSource_ tells which bar leads: 0 the master's, 1
  // this tree's, 2 that both agree and no sync is pending. It starts at 0 so that this tree takes
  // over the master's position.
  if (hasMaster_ && sibling_) {
    auto* master = qobject_cast<QAbstractScrollArea*>(sibling_->GetScrollArea());
    connect(master->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { MasterScrollBarChanged(value); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { SlaveScrollBarChanged(value); });
    scrollSyncSource_ = 0;
    SyncScrollBars();
  }
}

Control_TreeInstance::~Control_TreeInstance() {
  Detach();
  autoScrollTimer_.stop();
  // The view's children go after this part: what they signal on the way is no user's doing.
  layoutChanging_ = true;
  // Keeps Expanded and Collapsed from calling the model, as layoutChanging_ silences SectionMoved.
  settingExpanded_ = true;
}

// --- slots ---------------------------------------------------------------------------------

void Control_TreeInstance::Activated() { SendKey(Input_Event::kTrigger); }
// With flag 0x40 a single click sends the same key as an activation.
void Control_TreeInstance::Clicked() {
  if (flags_ & 0x40) SendKey(Input_Event::kTrigger);
}
// settingExpanded_ is up while SetExpanded applies a change from outside the view. Without the
// test that change would be passed back to the model as if the user had made it. The view's index
// is mapped to the source model first.
void Control_TreeInstance::Expanded(const QModelIndex& index) {
  if (!settingExpanded_) model_->ExpandFromView(ToSource(index), true);
}
void Control_TreeInstance::Collapsed(const QModelIndex& index) {
  if (!settingExpanded_) model_->ExpandFromView(ToSource(index), false);
}
// Header sections count from 0; adding FirstColumn() gives the column number that is sent. If
// FirstColumn() is 1, section 0 is sent as column 1.
void Control_TreeInstance::SectionClicked(int logical) { Send(Input_Event::kPress, logical + FirstColumn(), 0, 1); }
void Control_TreeInstance::SectionMoved(int logical, int, int newVisual) {
  if (!layoutChanging_) Send(Input_Event::kSingle, logical + FirstColumn(), newVisual, 1, true);
}
// ColumnResized hears of each new size, while the row heights are touched just when they can
// depend on the width. A multi-line column also needs a new layout, here and, if this tree is not
// the slave, in its sibling. The stored heights are dropped whichever column changed.
void Control_TreeInstance::SectionResized(int logical, int, int newSize) {
  ColumnResized(logical, newSize);
  if (!HeightsFollowWidth()) return;
  if (multiLineColumns_.contains(logical)) {
    scheduleDelayedItemsLayout();
    if (!hasMaster_ && sibling_) sibling_->RelayoutItems();
  }
  rowHeights_.clear();
}

// Once one row is measured, only the rows shown since (measuredRows_) are measured again; every other row has,
// and would get again, that one height. Until a row is shown, a new width therefore changes no row's height,
// and relaying out every row (which asks each for its height) would change nothing.
bool Control_TreeInstance::HeightsFollowWidth() const {
  // False just when rows may differ in height, a height has been measured, no row is listed in
  // measuredRows_ and there is no sibling to keep in step.
  return uniformRowHeights_ || measuredValue_ < 0 || !measuredRows_.isEmpty() || sibling_;
}
void Control_TreeInstance::HeaderMenuRequested(const QPoint& position) { ShowHeaderMenu(header_, position); }
// Scroll bar moves caused by Qt's own handling of a resize are not reported; see resizeEvent.
void Control_TreeInstance::XOffsetChanged(int value) {
  if (!fixingColumns_) SendXOffset(value);
}
void Control_TreeInstance::YOffsetChanged(int value) { SendYOffset(value); }
// With columnsPerPage_ 0 the columns are stretched here at once; otherwise the wish is sent as a
// key. HandleEvent does the same stretching when that key arrives from elsewhere.
void Control_TreeInstance::SectionHandleDoubleClicked(int) {
  if (columnsPerPage_ == 0) StretchColumns();
  else
    SendKey(Input_Event::kReformat);
}

// syncingScroll_ marks a move made by SyncScrollBars itself, which must not start another round.
// Otherwise the master becomes the leader. A sync starts here just from state 2; in state 0 or 1 a
// retry is still waiting and will pick up the new leader.
void Control_TreeInstance::MasterScrollBarChanged(int) {
  if (syncingScroll_) return;
  int32_t was = scrollSyncSource_;
  scrollSyncSource_ = 0;
  if (was == 2) SyncScrollBars();
}
// The mirror of MasterScrollBarChanged: whichever bar moved last leads, even while a retry is
// waiting.
void Control_TreeInstance::SlaveScrollBarChanged(int) {
  if (syncingScroll_) return;
  int32_t was = scrollSyncSource_;
  scrollSyncSource_ = 1;
  if (was == 2) SyncScrollBars();
}

void Control_TreeInstance::SyncScrollBars() {
  // Must be entered with a leader chosen and no copy under way; anything else is raised as an
  // error.
  if (syncingScroll_ || scrollSyncSource_ == 2) Error_Raise(7, "render/control", __LINE__);
  if (!sibling_) {
    scrollSyncSource_ = 2;   // the master went meanwhile
    return;
  }
  QScrollBar* mine = verticalScrollBar();
  QScrollBar* master = sibling_->GetScrollArea()->verticalScrollBar();
  QScrollBar* from = scrollSyncSource_ == 0 ? master : mine;
  QScrollBar* to = scrollSyncSource_ == 0 ? mine : master;
  // setValue emits valueChanged before it returns, which leads straight back into the two handlers
  // above. The flag makes them ignore it.
  syncingScroll_ = true;
  // Qt clamps the value to the bar's range. If the leader is at 300 and the other bar ends at 200,
  // the copy reads 200, the two differ and the leader is kept for the next try. Once both read 300
  // the state becomes 2.
  to->setValue(from->value());
  syncingScroll_ = false;
  // A range that cannot take the value yet: try again until the two agree.
  if (to->value() != from->value()) QTimer::singleShot(500, this, &Control_TreeView::SyncScrollBars);
  else scrollSyncSource_ = 2;
}

// --- list operations -----------------------------------------------------------------------

bool Control_TreeInstance::HandleEvent(const Input_Event& event, bool forced) {
  if (event.Is(Input_Event::kReformat) && columnsPerPage_ == 0) StretchColumns();
  return Control_ListInstance::HandleEvent(event, forced);
}

void Control_TreeInstance::Edit(int32_t column) {
  QModelIndex current = currentIndex();
  // The current item moves sideways within its row and the selection stays as it is (NoUpdate).
  // settingCurrent_ is up for just this move.
  settingCurrent_ = true;
  if (current.isValid()) selection_->setCurrentIndex(current.sibling(current.row(), column), QItemSelectionModel::NoUpdate);
  settingCurrent_ = false;
  ++editDepth_;
  // The qualified call goes past this class's own edit(), so editDepth_ is raised here by hand.
  // AllEditTriggers opens the editor whatever triggers the view is set to, provided the item is
  // editable.
  QAbstractItemView::edit(currentIndex(), AllEditTriggers, nullptr);
  --editDepth_;
}

void Control_TreeInstance::GoTo(const Recno_Ref& row, uint32_t column) {
  model_->MakeCurrent(row, static_cast<int32_t>(column));
}

void Control_TreeInstance::UpdateLayout() {
  Control_ListInstance::UpdateLayout();
  // A row-limited tree takes its height from its rows. It is a lower bound, and an upper bound too
  // if fixedVertical_ is set. The last bottom that RowsHeight reports is not needed here.
  if (maxRows_ != 0) {
    int32_t last;
    fixedHeight_ = RowsHeight(last);
    setMinimumHeight(fixedHeight_);
    if (fixedVertical_) setMaximumHeight(fixedHeight_);
  }
}

void Control_TreeInstance::UpdateState() {
  Control_ListInstance::UpdateState();
  bool sortable = ReadBool(kControl_CustomTab);
  if (sortable != isSortingEnabled()) setSortingEnabled(sortable);
  // The sort state packs column and direction into one number: the column counted from 1, plus
  // 1000000 for descending. With FirstColumn() 0, 3 means section 2 ascending, 1000003 section 2
  // descending, and 0 gives -1, no sorting.
  int32_t s = IntegerOf(ReadMember(kControl_Active, false));
  int32_t column = (s <= 1000000 ? s : s - 1000000) - FirstColumn() - 1;
  if (proxy_) {
    // A negative column puts the rows back in the model's order.
    Qt::SortOrder order = s > 1000000 ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (column < 0) column = -1;
    // Sorting again with the same column and order is skipped, since this runs on each state
    // update.
    if (proxy_->sortColumn() != column || proxy_->sortOrder() != order) {
      proxy_->sort(column, order);
      if (column >= 0 && (flags_ & 0x1000)) header_->setSortIndicator(column, order);
    }
  }
  bool pan = ReadBool(kControl_Focusable);
  if (pan != panMode_) {
    panMode_ = pan;
    viewport()->setCursor(pan ? Qt::OpenHandCursor : Qt::ArrowCursor);
  }
  // The slave does not work out multi-line columns itself; it takes over the master's uniformity
  // in RelayoutItems.
  if (!hasMaster_) {
    int32_t n = twoLineRows_ ? columnCount_ : header_->count();
    QSet<int32_t> multi;
    for (int32_t c = 0; c < n; ++c)
      if (BoolOf(ReadAt(kControl_MultiLineAt, static_cast<uint32_t>(c + FirstColumn() + 1))))
        multi.insert(c);
    // Equal row heights may be assumed just as long as no column is multi-line. The comparison
    // below avoids a new layout of both trees when nothing changed.
    bool uniform = multi.isEmpty();
    if (multi != multiLineColumns_ || uniform != uniformRowHeights_) {
      multiLineColumns_ = multi;
      uniformRowHeights_ = uniform;
      setUniformRowHeights(uniform);
      scheduleDelayedItemsLayout();
      if (sibling_) sibling_->RelayoutItems();
    }
  }
}

QStyleOptionViewItem Control_TreeInstance::GetViewOptions() {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  return option;
}

void Control_TreeInstance::UpdateHiddenColumns(int32_t count) {
  Visual_ReadScope scope(*this);
  for (int32_t c = 0; c < count; ++c) {
    // Two-line rows are drawn in column 0 alone, so the other columns are hidden; otherwise each
    // column's own member decides.
    bool hidden = twoLineRows_ ? c != 0
                               : BoolOf(ReadAt(kControl_CollapsibleAt, static_cast<uint32_t>(c + FirstColumn() + 1)));
    if (isColumnHidden(c) != hidden) setColumnHidden(c, hidden);
  }
}

void Control_TreeInstance::SetExpanded(const QModelIndex& source, bool expanded) {
  // setExpanded emits expanded or collapsed before it returns, and the flag keeps those from
  // reaching the model again. As the flag is a plain bool, a nested call would clear it too early,
  // so nesting is raised as an error.
  if (settingExpanded_) Error_Raise(7, "render/control", __LINE__);
  settingExpanded_ = true;
  setExpanded(ToView(source), expanded);
  settingExpanded_ = false;
}

void Control_TreeInstance::RelayoutItems() {
  // Both trees must agree on whether rows may differ in height, or their rows would not line up.
  if (hasMaster_ && sibling_) setUniformRowHeights(sibling_->IsUniformRowHeights());
  scheduleDelayedItemsLayout();
}

void Control_TreeInstance::MoveDown() {
  // Qt's own cursor step is called directly, past the override below, and the new item becomes the
  // sole selection.
  QModelIndex below = QTreeView::moveCursor(QAbstractItemView::MoveDown, Qt::NoModifier);
  if (below.isValid()) selection_->setCurrentIndex(below, QItemSelectionModel::ClearAndSelect);
}

// Gives the widget height that holds up to maxRows_ rows, with header, horizontal scroll bar and
// the distance already scrolled. lastBottom gets the bottom of the last counted row, or stays -1
// if there are fewer rows than maxRows_.
int32_t Control_TreeInstance::RowsHeight(int32_t& lastBottom) {
  QModelIndex index = indexAt(QPoint(0, 0));
  // If no row lies at the viewport's top left corner, counting starts at the first row; an empty
  // model gives no row and a rows' height of 0.
  if (!index.isValid() && model()->rowCount() > 0) index = model()->index(0, 0);
  int32_t h = 0;
  lastBottom = -1;
  QModelIndex last;
  int32_t counted = 0;
  for (; index.isValid() && counted < maxRows_; ++counted) {
    last = index;
    index = indexBelow(index);
  }
  // If a further row follows, its top is the height wanted. With maxRows_ 3 and rows of 20 pixels
  // from 0, the fourth row starts at 60. With exactly three rows the last one spans 40 to 59, and
  // as QRect's bottom is inclusive, 1 is added to reach 60 again.
  if (counted == maxRows_ && index.isValid()) {
    h = visualRect(index).top();
    lastBottom = h;
  } else if (counted == maxRows_ && last.isValid()) {
    h = visualRect(last).bottom() + 1;
    lastBottom = h;
  } else if (last.isValid()) {
    h = visualRect(last).bottom() + 1;
  }
  int32_t result = h + verticalScrollBar()->value();
  if (!header_->isHidden()) result += header_->sizeHint().height();
  if (horizontalScrollBar()->isVisible()) result += horizontalScrollBar()->height();
  return result + 4;
}

// --- Qt's events ---------------------------------------------------------------------------

bool Control_TreeInstance::event(QEvent* event) {
  if (event->type() == QEvent::WhatsThisClicked) {
    Gui_FollowWhatsThisLink(event);
    return true;
  }
  if (event->type() != QEvent::Show) return QTreeView::event(event);
  // While Qt handles the show, scrollTo does nothing, so showing the tree does not move its scroll
  // position.
  showing_ = true;
  bool result = QTreeView::event(event);
  showing_ = false;
  return result;
}

void Control_TreeInstance::mousePressEvent(QMouseEvent* event) {
  // Stored in content coordinates: the scroll offsets are added, so the position still names the
  // same spot after scrolling.
  pressPosition_ = event->position().toPoint() + QPoint(horizontalOffset(), verticalOffset());
  QTreeView::mousePressEvent(event);
}

void Control_TreeInstance::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!DoubleClickTrigger(event)) QTreeView::mouseDoubleClickEvent(event);
}

void Control_TreeInstance::mouseMoveEvent(QMouseEvent* event) {
  dragging_ = true;
  QTreeView::mouseMoveEvent(event);
  dragging_ = false;
}

void Control_TreeInstance::startDrag(Qt::DropActions actions) {
  dragging_ = true;
  QTreeView::startDrag(actions);
  dragging_ = false;
}

void Control_TreeInstance::wheelEvent(QWheelEvent* event) {
  // A row-limited list without focus shows all its rows: the wheel scrolls the window around it.
  if (maxRows_ != 0 && !hasFocus()) {
    event->ignore();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

void Control_TreeInstance::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && event->modifiers() == Qt::NoModifier) {
    ++editDepth_;
    // The key opens an editor on the current item and is passed along to it. If none opens, the
    // event is left unaccepted so that a parent can use the key.
    bool opened = QAbstractItemView::edit(currentIndex(), AnyKeyPressed, event);
    --editDepth_;
    event->setAccepted(opened);
    return;
  }
  QTreeView::keyPressEvent(event);
}

void Control_TreeInstance::focusInEvent(QFocusEvent* event) {
  FocusChanged(true);
  ++editDepth_;
  QTreeView::focusInEvent(event);
  --editDepth_;
}

void Control_TreeInstance::focusOutEvent(QFocusEvent* event) {
  FocusChanged(false);
  QTreeView::focusOutEvent(event);
}

void Control_TreeInstance::resizeEvent(QResizeEvent* event) {
  if (uint32_t id = QueryId(kControl_Geometry)) Depend_PrimaryChanged(id);
  // During Qt's resize handling a horizontal scroll bar move is neither reported (XOffsetChanged)
  // nor carried out on the contents (scrollContentsBy). FitColumns runs after the flag is down.
  fixingColumns_ = true;
  QTreeView::resizeEvent(event);
  fixingColumns_ = false;
  FitColumns();
  // As horizontal scrolling was held back above, the header can still be shifted although the bar
  // is at 0; this brings it back in line with the columns.
  if (horizontalScrollBar()->value() == 0 && header_->offset() != 0) header_->setOffset(0);
}

void Control_TreeInstance::contextMenuEvent(QContextMenuEvent* event) { ShowContextMenu(event); }

void Control_TreeInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QTreeView::showEvent(event);
}

void Control_TreeInstance::timerEvent(QTimerEvent* event) {
  inTimerEvent_ = true;
  if (event->timerId() == autoScrollTimer_.timerId()) {
    AutoScroll();
  } else if (event->timerId() == heightTimer_) {
    // This timer fires once: it is killed, its id is reset to -1, and the stored height is
    // applied.
    killTimer(heightTimer_);
    heightTimer_ = -1;
    setMinimumHeight(fixedHeight_);
    if (fixedVertical_) setMaximumHeight(fixedHeight_);
  } else {
    // Qt's item views run timers of their own on the same object, so other ids must reach the base
    // class.
    QTreeView::timerEvent(event);
  }
  inTimerEvent_ = false;
}

bool Control_TreeInstance::viewportEvent(QEvent* event) {
  // In pan mode the left button drags the contents. A null panStart_ means that no drag is under
  // way. Handled events return true and so do not reach Qt's selection code. The cast pointer is
  // used just in the cases for mouse events.
  if (panMode_) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton) {
          panStart_ = mouse->scenePosition();
          viewport()->setCursor(Qt::ClosedHandCursor);
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
        if (!panStart_.isNull()) {
          panStart_ = QPointF();
          viewport()->setCursor(Qt::OpenHandCursor);
          return true;
        }
        break;
      case QEvent::MouseMove:
        if (!panStart_.isNull()) {
          // The contents follow the pointer: moving from x 100 to x 90 gives dx -10, so the bar
          // goes up by 10. The start is reset after each move, so each delta covers one step.
          QPointF delta = mouse->scenePosition() - panStart_;
          int dx = static_cast<int>(delta.x()), dy = static_cast<int>(delta.y());
          if (dx != 0) horizontalScrollBar()->setValue(horizontalScrollBar()->value() - dx);
          if (dy != 0) verticalScrollBar()->setValue(verticalScrollBar()->value() - dy);
          panStart_ = mouse->scenePosition();
          return true;
        }
        break;
      default: break;
    }
  }
  bool result = false;
  // A true return means that the shared handling has settled the event and put the answer for Qt
  // into result.
  if (HandleViewportEvent(event, result)) return result;
  if (event->type() == QEvent::Resize) {
    // A new width can wrap text differently, so rows of differing heights are laid out again, here
    // and in the slave. HeightsFollowWidth spares that work where no height could change.
    if (!uniformRowHeights_ && HeightsFollowWidth()) {
      scheduleDelayedItemsLayout();
      if (!hasMaster_ && sibling_) sibling_->RelayoutItems();
    }
  } else if (event->type() == QEvent::LayoutRequest) {
    updateGeometries();
  }
  return QTreeView::viewportEvent(event);
}

void Control_TreeInstance::scrollContentsBy(int dx, int dy) { QTreeView::scrollContentsBy(fixingColumns_ ? 0 : dx, dy); }

// The shown rows that a change may have made taller or shorter are measured again when the view asks
// their heights next; the others keep the one measured height until they are shown.
void Control_TreeInstance::MarkStaleHeights(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
  if (measuredRows_.isEmpty()) return;
  QModelIndex top = topLeft, bottom = bottomRight;
  // A hidden column has no rectangle: the column shown at the left edge stands for it.
  if (isColumnHidden(top.column()) || isColumnHidden(bottom.column())) {
    const int shown = header_->logicalIndexAt(0);
    top = top.siblingAtColumn(shown);
    bottom = bottom.siblingAtColumn(shown);
  }
  const int from = visualRect(top).top(), to = visualRect(bottom).bottom();
  for (const QPersistentModelIndex& row : std::as_const(measuredRows_)) {
    if (!row.isValid()) continue;
    // A row counts as touched if its middle lies in the changed span, so a row that merely meets
    // the edge is left alone.
    const int middle = visualRect(row).center().y();
    if (middle < from || middle > to) continue;
    auto entry = rowHeights_.find(row);
    // A negative height marks the entry as stale and keeps the old value: 36 becomes -36. Entries
    // already negative are skipped, since a second change would otherwise turn them back into
    // valid ones.
    if (entry != rowHeights_.end() && *entry > 0) *entry = -*entry;
  }
}

void Control_TreeInstance::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                       const QList<int>& roles) {
  // The heights are marked before Qt handles the change, so that a layout it starts finds them
  // stale.
  MarkStaleHeights(topLeft, bottomRight);
  QTreeView::dataChanged(topLeft, bottomRight, roles);
  if (!uniformRowHeights_ && !hasMaster_ && sibling_) sibling_->RelayoutItems();
  // The row header's sections stand for top-level rows here, so a change below another row does
  // not resize them.
  if (rowHeader_ && !topLeft.parent().isValid())
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r)
      rowHeader_->resizeSection(r, rowHeight(model()->index(r, 0)));
}

void Control_TreeInstance::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  Control_ListInstance::CurrentChanged(current, previous);
  QTreeView::currentChanged(current, previous);
}

void Control_TreeInstance::updateGeometries() {
  // Setting margins and header geometry below can bring Qt back into this method; the flag ends
  // such a nested call.
  if (updatingGeometries_) return;
  // Sections that Qt moves during its layout are not reported as moved by the user.
  layoutChanging_ = true;
  QTreeView::updateGeometries();
  layoutChanging_ = false;
  if (!rowHeader_) return;
  updatingGeometries_ = true;
  int t = header_->isHidden() ? 0 : header_->sizeHint().height();
  int w = std::max(rowHeader_->minimumWidth(), rowHeader_->sizeHint().width());
  // Room is made for both headers: with a header 24 high and a row header 40 wide, the viewport
  // loses 24 at the top and 40 at the right. The viewport's geometry must be read after this, as
  // both headers are placed by it.
  setViewportMargins(0, t, w, 0);
  QRect area = viewport()->geometry();
  if (!header_->isHidden()) {
    header_->setGeometry(area.left(), area.top() - t, area.width(), t);
    // The header's updateGeometries is a protected slot, so it is reached by name through the
    // meta-object.
    QMetaObject::invokeMethod(header_, "updateGeometries");
  }
  rowHeader_->setGeometry(area.right() + 1, area.top(), w, area.height());
  QMetaObject::invokeMethod(rowHeader_, "updateGeometries");
  int i = 0;
  for (QModelIndex index = model()->index(0, 0); index.isValid(); index = indexBelow(index), ++i)
    if (i < rowHeader_->count()) rowHeader_->resizeSection(i, rowHeight(index));
  updatingGeometries_ = false;
}

void Control_TreeInstance::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  ++editDepth_;
  Gui_PauseActions();
  QTreeView::closeEditor(editor, hint);
  Gui_ResumeActions();
  --editDepth_;
  // This hint moves on to the next row by sending the Down key. It is sent after the editor has
  // closed and actions have been resumed.
  if (hint == QAbstractItemDelegate::SubmitModelCache) SendKey(Input_Event::kDown);
}

QModelIndex Control_TreeInstance::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  // The column-wise movement below applies when single items are selected; with whole rows Qt's
  // own movement is used.
  if (!selectItems_) return QTreeView::moveCursor(action, modifiers);
  QModelIndex current = currentIndex();
  if (!current.isValid()) return columnsPerPage_ == 0 ? QTreeView::moveCursor(action, modifiers) : current;
  // Up, Down, paging and the like stay with Qt; Left, Right, Next and Previous are handled here.
  if (action != MoveLeft && action != MoveRight && action != MoveNext && action != MovePrevious)
    return QTreeView::moveCursor(action, modifiers);
  const int c = model()->columnCount(current.parent());
  const int step = action == MoveLeft || action == MovePrevious ? -1 : 1;
  const bool wraps = action == MoveNext || action == MovePrevious;
  // Turns a visual position into an item of the row. An invalid index means that the column is
  // missing, hidden or, if asked, not editable.
  auto usable = [&](const QModelIndex& row, int visual, bool editTest) {
    int logical = header_->logicalIndex(visual);
    if (logical < 0 || header_->isSectionHidden(logical)) return QModelIndex();
    if (editTest && !ReadCanEdit(logical)) return QModelIndex();
    return row.sibling(row.row(), logical);
  };
  ++editDepth_;   // the edit test reads Control_CanEditAt
  QModelIndex result;
  // Left and Right stop at the next column shown; Next and Previous also skip columns that cannot
  // be edited. Steps go by visual position, so they follow the order on screen after columns were
  // moved.
  for (int v = header_->visualIndex(current.column()) + step; v >= 0 && v < c && !result.isValid(); v += step)
    result = usable(current, v, wraps);
  // Next and Previous go on in the neighbouring row, where the first column shown is taken without
  // the edit test. With three columns, just column 0 editable, Next from column 0 rejects 1 and 2
  // and lands on column 0 of the row below.
  if (!result.isValid() && wraps) {
    QModelIndex row = step > 0 ? indexBelow(current) : indexAbove(current);
    if (row.isValid())
      for (int v = step > 0 ? 0 : c - 1; v >= 0 && v < c && !result.isValid(); v += step) result = usable(row, v, false);
  }
  --editDepth_;
  // With no target the cursor stays where it is.
  return result.isValid() ? result : current;
}

bool Control_TreeInstance::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // A counter rather than a bool, because such calls can nest: the inner one must not end the
  // outer one's state.
  ++editDepth_;
  bool result = QTreeView::edit(index, trigger, event);
  --editDepth_;
  return result;
}

void Control_TreeInstance::keyboardSearch(const QString& text) {
  // With this flag typing does not search the rows; the first character is sent on as a key
  // instead.
  if ((flags_ & 0x4000) && !text.isEmpty()) {
    SendKey(text.at(0).unicode());
    return;
  }
  QTreeView::keyboardSearch(text);
}

void Control_TreeInstance::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // See event(): requests made during the show are dropped, not postponed.
  if (!showing_) QTreeView::scrollTo(index, hint);
}
