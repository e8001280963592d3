// render/control_table.cpp - the table control: construction, rows per page, slots and event overrides.
#include "render/control_table.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTreeWidget>
#include <QWheelEvent>

#include "events/depend.h"
#include "render/control_delegate.h"
#include "render/control_header.h"
#include "render/gui.h"
#include "render/input.h"

namespace {

// Drives a QTableView as the view of the shared list base. Qt's signals reach the pure virtual
// slots through the view's constructor, and the slots pass them on as key, press and offset events
// or as calls of the list. UpdateState reads the rows per page, and both it and resizeEvent lead
// to FitRows, which shares out the viewport's height among the rows. The event overrides mostly
// let the list act first and then Qt. Several flags, such as inShowEvent_ and layoutChanging_,
// mark what Qt or the list does by itself, so that it is not taken for the user's doing.
int32_t IntegerOf(const Recno_Ref& value) { return value ? static_cast<int32_t>(value->ConstantValue()) : 0; }

}  // namespace

// The lambdas call pure virtual methods, so none of these signals may be emitted before the
// derived object's bases are complete.
Control_TableView::Control_TableView(QWidget* parent) : QTableView(parent) {
  connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex&) { Activated(); });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { XOffsetChanged(value); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { YOffsetChanged(value); });
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex&) { Clicked(); });
}

int Control_TableInstance::StandardHeaderHeight() {
  static int height = -1;
  // -1 means not yet measured. The probe needs a running QApplication, and a later change of style
  // or font leaves the stored height as it is.
  if (height < 0) {
    QTreeWidget probe;
    probe.setColumnCount(2);
    height = probe.header()->sizeHint().height();
  }
  return height;
}

Control_TableInstance::Control_TableInstance(const Recno_Ref& object, QWidget* parent)
    : Control_TableView(parent), Control_ListInstance(object) {
  Init(false);
  setHorizontalHeader(header_);
  // setHorizontalHeader makes this connection, so it can be cut only afterwards. Left in place, a
  // double click on a section's edge would resize the column to its contents.
  disconnect(header_, &QHeaderView::sectionHandleDoubleClicked, this, &QTableView::resizeColumnToContents);
  header_->setSectionsClickable(true);   // Qt's own table header is; PRESS reports need it
  setSortingEnabled(false);
  setShowGrid(false);
  connect(header_, &QHeaderView::sectionClicked, this, [this](int logical) { SectionClicked(logical); });
  connect(header_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& position) { HeaderMenuRequested(position); });
  connect(header_, &QHeaderView::sectionResized, this,
          [this](int logical, int from, int to) { SectionResized(logical, from, to); });
  // Equal minimum and maximum heights fix the header; with bit 25 set it keeps the height its own
  // size hint asks for.
  if (!(flags_ & 0x2000000)) {
    header_->setMinimumHeight(StandardHeaderHeight());
    header_->setMaximumHeight(StandardHeaderHeight());
  }
  rowHeader_ = new Control_Header(Qt::Vertical, this);
  // Fixed stops the user from dragging row heights, while resizeSection, on which FitRows relies,
  // still works.
  rowHeader_->setSectionResizeMode(QHeaderView::Fixed);
  setVerticalHeader(rowHeader_);
  // A hidden row header still keeps the section sizes and positions, so FitRows and RowToOffset
  // work either way.
  rowHeader_->setVisible(flags_ & 0x100000);
}

Control_TableInstance::~Control_TableInstance() {
  Detach();
  layoutChanging_ = true;   // what the view's children signal on the way out is no user's doing
}

// --- slots ---------------------------------------------------------------------------------

void Control_TableInstance::Activated() { SendKey(Input_Event::kTrigger); }
void Control_TableInstance::Clicked() {
  if (flags_ & 0x40) SendKey(Input_Event::kTrigger);
}
void Control_TableInstance::SectionClicked(int logical) { Send(Input_Event::kPress, logical + FirstColumn(), 0, 1); }
void Control_TableInstance::SectionResized(int logical, int, int newSize) { ColumnResized(logical, newSize); }
void Control_TableInstance::HeaderMenuRequested(const QPoint& position) { ShowHeaderMenu(header_, position); }
void Control_TableInstance::XOffsetChanged(int value) {
  // Offsets that move while the list is fitting its columns are not reported as scrolling.
  if (!fixingColumns_) SendXOffset(value);
}
void Control_TableInstance::YOffsetChanged(int value) { SendYOffset(value); }

// --- list operations -----------------------------------------------------------------------

void Control_TableInstance::UpdateState() {
  Control_ListInstance::UpdateState();
  const int32_t perPage = IntegerOf(ReadMember(kControl_XMinSize, false));
  const int32_t sections = rowHeader_->count();
  // Rows are fitted again when either number changes. With 10 per page and the sections growing
  // from 30 to 35, perPage is unchanged but the five new sections still need their height.
  if (perPage == rowsPerPage_) {
    if (sections == rowsApplied_) return;
  } else {
    rowsPerPage_ = perPage;
  }
  rowsApplied_ = sections;
  FitRows();
}

void Control_TableInstance::FitRows() {
  if (rowsPerPage_ <= 0) return;
  const int32_t n = rowsPerPage_;
  const int32_t height = viewport()->height();
  const int32_t rows = rowHeader_->count();
  // The top row is noted before the resize, since afterwards the same offset may fall in another
  // row. It is -1 when there is no row at the top edge.
  const int top = rowAt(0);
  // With a height of 305 and 10 rows per page, base is 30 and every tenth row gets 35, so each
  // page fills the viewport exactly.
  const int32_t base = height / n;
  // The last row of each page takes the remainder.
  for (int32_t i = 0; i < rows; ++i) rowHeader_->resizeSection(i, (i + 1) % n == 0 ? base + height % n : base);
  if (top >= 0) {
    // The sections above have changed height, so the view scrolls to the noted row's new pixel
    // position to keep it at the top.
    const int position = rowHeader_->sectionPosition(top);
    rowHeader_->setOffset(position);
    verticalScrollBar()->setValue(position);
  }
}

// Turns a row index in position into that row's pixel position and returns half the first row's
// height. With rows of 30 pixels, 3 becomes 90 and the result is 15. An index out of range stays
// as it is, and without rows per page nothing is converted and the result is 0.
int32_t Control_TableInstance::RowToOffset(int32_t& position) {
  if (rowsPerPage_ == 0) return 0;
  if (position >= 0 && position < rowHeader_->count()) position = rowHeader_->sectionPosition(position);
  return rowHeader_->count() > 0 ? rowHeader_->sectionSize(0) / 2 : 0;
}

QStyleOptionViewItem Control_TableInstance::GetViewOptions() {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  return option;
}

// --- Qt's events ---------------------------------------------------------------------------

bool Control_TableInstance::event(QEvent* event) {
  if (event->type() == QEvent::WhatsThisClicked) {
    Gui_FollowWhatsThisLink(event);
    return true;
  }
  if (event->type() != QEvent::Show) return QTableView::event(event);
  // Qt calls showEvent from inside this call, so scrollTo is without effect for the whole of the
  // show, ApplyDeferred included. Showing the table therefore does not scroll it to the current
  // cell.
  inShowEvent_ = true;
  bool result = QTableView::event(event);
  inShowEvent_ = false;
  return result;
}

void Control_TableInstance::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!inShowEvent_) QTableView::scrollTo(index, hint);
}

void Control_TableInstance::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click that the list has used up does not reach Qt, which would otherwise handle it a
  // second time.
  if (!DoubleClickTrigger(event)) QTableView::mouseDoubleClickEvent(event);
}

void Control_TableInstance::wheelEvent(QWheelEvent* event) {
  // A row-limited table without focus: the wheel scrolls the container around it.
  if (maxRows_ != 0 && !hasFocus()) {
    event->ignore();
    return;
  }
  QTableView::wheelEvent(event);
}

void Control_TableInstance::focusInEvent(QFocusEvent* event) {
  FocusChanged(true);
  QTableView::focusInEvent(event);
}

void Control_TableInstance::focusOutEvent(QFocusEvent* event) {
  FocusChanged(false);
  QTableView::focusOutEvent(event);
}

void Control_TableInstance::paintEvent(QPaintEvent* event) {
  // The flag is set only while Qt paints the cells. The vertical grid comes afterwards, so that it
  // lies on top of them.
  Control_RowPainting = 1;
  QTableView::paintEvent(event);
  Control_RowPainting = 0;
  PaintVerticalGrid(event);
}

void Control_TableInstance::resizeEvent(QResizeEvent* event) {
  if (uint32_t id = QueryId(kControl_Geometry)) Depend_PrimaryChanged(id);
  QTableView::resizeEvent(event);
  // Qt's handler updates the geometries and may change the viewport's size, so rows and columns
  // are fitted after it.
  FitRows();
  FitColumns();
}

void Control_TableInstance::contextMenuEvent(QContextMenuEvent* event) { ShowContextMenu(event); }

void Control_TableInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QTableView::showEvent(event);
}

bool Control_TableInstance::viewportEvent(QEvent* event) {
  bool result = false;
  // When the list has handled the event, result holds the answer for Qt; otherwise it is ignored.
  if (HandleViewportEvent(event, result)) return result;
  return QTableView::viewportEvent(event);
}

void Control_TableInstance::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  viewport()->update();   // panes that span rows are repainted whole
}

void Control_TableInstance::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  Control_ListInstance::CurrentChanged(current, previous);
  // A change the list makes for the application is not handled by Qt's view a second time.
  if (!settingCurrent_) QTableView::currentChanged(current, previous);
}

void Control_TableInstance::updateGeometries() {
  // Setting margins and scroll bars can resize the viewport and so call this method again; the
  // nested call returns at once. layoutChanging_ covers the signals sent on the way.
  if (inUpdateGeometries_) return;
  inUpdateGeometries_ = true;
  layoutChanging_ = true;
  QTableView::updateGeometries();
  layoutChanging_ = false;
  inUpdateGeometries_ = false;
}
