// render/control_container.cpp - the member walk, the box, the grid, the group box and the space.
#include "render/control_container.h"

#include <QApplication>
#include <QFocusFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <algorithm>

#include "error/errors.h"
#include "main/application.h"
#include "render/control_button.h"
#include "render/control_drop.h"
#include "render/control_events.h"
#include "render/control_factory.h"
#include "render/control_layout.h"
#include "render/control_lineedit.h"
#include "render/gui.h"
#include "render/input.h"

namespace {

// Holds other controls inside a box, a grid or a group box, and provides the empty space that
// stretches between them. On a layout refresh each container compares the objects it should show
// with the controls it has, keeps those whose object is the same, and makes or disposes of the
// rest. The box does this through Control_MemberWalk, the grid cell by cell and the group box for
// its single content. Afterwards the members' size policies are combined into the container's own,
// so stretch passes up through nested containers. Destructors detach first and delete the members
// afterwards.
constexpr uint32_t kMaxMembers = 150;

uint32_t NaturalOf(const Recno_Ref& value) { return value ? value->ConstantValue() : 0; }
// Evaluates the flags afresh on each call, unlike flags_ in the box, which keeps the value from
// construction.
uint32_t FlagsOf(const Recno_Ref& object) { return NaturalOf(Control_Evaluate(kControl_Flags, object)); }
// QSizePolicy holds stretch factors from 0 to 255, so sums have to be cut to that range.
int32_t Clamp255(int32_t value) { return std::clamp(value, 0, 255); }

// A member of a container: made with the top-level flag false and no parent widget (the layout adopts it).
Control_Instance* NewMember(const Recno_Ref& object) { return Control_Create(object, false, nullptr, true); }

}  // namespace

// --- the walk ---------------------------------------------------------------------------

std::vector<Recno_Ref> Control_WantedMembers(Control_Instance* container, bool log, std::vector<uint32_t>* indexes) {
  // Collects the members in order without nulls or repeats; the first occurrence counts. Contents
  // A, null, A, B give A, B, and indexes then holds the 1-based positions 1 and 4.
  std::vector<Recno_Ref> wanted;
  if (indexes) indexes->clear();
  uint32_t n = container->ReadCount(kMaxMembers, true);
  for (uint32_t i = 1; i <= n; ++i) {
    Recno_Ref object = container->ReadAt(kControl_ContentAt, i);
    // Compared with the members taken so far, which is quadratic but bounded by kMaxMembers.
    bool repeated = object && std::any_of(wanted.begin(), wanted.end(),
                                          [&](const Recno_Ref& e) { return Recno_Same(e, object); });
    if (object && !repeated) {
      wanted.push_back(object);
      if (indexes) indexes->push_back(i);
      continue;
    }
    if (!log) continue;
    std::string text = object ? object->Text().ToStd() : std::string("null");
    Log_Warning("Duplicate or null variant member %s", text.c_str());
  }
  return wanted;
}

// Turns the present members into the wanted list, working from the end and emptying wanted as it
// goes. Members from k on are finished. For members A B C and wanted A X C, C is kept, B removed,
// X inserted at 1 and A kept. A moved object is made anew: A B to B A inserts a new A behind B and
// then removes the old one.
void Control_MemberWalk::Run(std::vector<Recno_Ref>& wanted) {
  int32_t k = MemberCount();
  for (;;) {
    // Trim: the trailing members whose object is no longer wanted go.
    int32_t kept = -1;
    // Stops at the last member that is still wanted. If there is none, k reaches 0 and kept stays
    // -1, so the fill below takes whatever is left.
    while (k > 0) {
      const Recno_Ref& object = MemberObject(k - 1);
      // From the end: a member that stays is usually the next object the fill takes.
      if (std::any_of(wanted.rbegin(), wanted.rend(), [&](const Recno_Ref& e) { return Recno_Same(e, object); })) {
        kept = k - 1;
        break;
      }
      Remove(--k);
    }
    // Fill: new members go in at k, in front of those made just before them, until the kept one is met.
    for (;;) {
      if (wanted.empty()) {
        // Nothing wanted is left, so the trim above removed every member before k.
        return;
      }
      Recno_Ref q = std::move(wanted.back());
      wanted.pop_back();
      // kept was found in wanted, so the fill is sure to meet it before the list runs out.
      if (kept >= 0 && Recno_Same(q, MemberObject(kept))) {
        Keep(kept);
        Fold(kept);
        --k;
        break;
      }
      // k does not move, so the next object taken from the back lands in front of this one and the
      // order comes out right.
      Insert(k, q);
      Fold(k);
    }
  }
}

void Control_ApplyLayoutSpacing(Control_Instance* container, QLayout* layout) {
  // Only one of the two bits alone sets a spacing: 2 gives 0 pixels, 4 gives 1. With neither or
  // both, the layout keeps its default.
  uint32_t flags = FlagsOf(container->GetObject()) & 6;
  if (flags == 2) layout->setSpacing(0);
  else if (flags == 4) layout->setSpacing(1);
}

// --- the box --------------------------------------------------------------------------

Control_BoxInstance::Control_BoxInstance(const Recno_Ref& object, bool topLevel, QWidget* parent)
    : QFrame(parent), Control_Instance(object), flags_(FlagsOf(object)) {
  QLayout* installed = nullptr;
  // The layout kind is chosen once: 0x10 wins over 0x100, and bit 0x1 picks the direction only for
  // the plain box.
  if (flags_ & 0x10) {
    installed = hlEqLayout_ = new Control_HlEqLayout();
  } else if (flags_ & 0x100) {
    installed = flowLayout_ = new Control_FlowLayout();
    flowLayout_->SetJustify(flags_ & 0x1000);
  } else {
    installed = boxLayout_ =
        new Control_BoxLayout(flags_ & 0x1 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  }
  if (HasLineEditLook()) {
    setBackgroundRole(QPalette::Base);
    // The application's signal reports focus changes anywhere, so the slot has to work out whether
    // this box is concerned.
    connect(qApp, SIGNAL(focusChanged(QWidget*,QWidget*)), this, SLOT(UpdateFocusFrame(QWidget*,QWidget*)));
    focusFrame_ = new QFocusFrame(parent);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.frameShape = QFrame::StyledPanel;
    QRect inner = style()->subElementRect(QStyle::SE_ShapedFrameContents, &option, nullptr);
    // Keeps the members inside the styled frame. QRect's right edge is its last pixel, hence the
    // width less 1: in a width of 100 with contents from 2 to 97, the right margin is 99 - 97 = 2.
    installed->setContentsMargins(inner.left(), inner.top(), (width() - 1) - inner.right(),
                                  (height() - 1) - inner.bottom());
  } else if (!(flags_ & 0x40) && (!topLevel || (flags_ & 0x800))) {
    // Nested boxes add no margins of their own, or each level would indent its content further. A
    // top-level box keeps the style's margins unless 0x800 is set, and 0x40 keeps them in either
    // case.
    installed->setContentsMargins(0, 0, 0, 0);
  }
  Control_ApplyLayoutSpacing(this, installed);
  setLayout(installed);
}

Control_BoxInstance::~Control_BoxInstance() {
  if (!Main_IsSessionClosing() && (FlagsOf(GetObject()) & 0x480)) {
    disconnect(qApp, SIGNAL(focusChanged(QWidget*,QWidget*)), this, SLOT(UpdateFocusFrame(QWidget*,QWidget*)));
    delete focusFrame_;
  }
  Detach();
  // The members go while this control can still take their state back.
  std::vector<Control_Instance*> members;
  // The list is emptied before the first delete, so code that runs during the deletes finds no
  // half-destroyed member in members_.
  members.swap(members_);
  for (Control_Instance* member : members) delete member;
}

bool Control_BoxInstance::IsLabelScope() { return FlagsOf(GetObject()) & 0x20; }

// False for the other two layouts, whose members are therefore treated as running from left to
// right.
bool Control_BoxInstance::IsColumn() const { return boxLayout_ && boxLayout_->direction() == QBoxLayout::TopToBottom; }

Qt::Alignment Control_BoxInstance::AlignmentFor(QWidget* widget) const {
  QSizePolicy policy = widget->sizePolicy();
  // A widget with stretch across the box gets no alignment, because an aligned item keeps its
  // hinted size instead of filling the space.
  int across = IsColumn() ? policy.horizontalStretch() : policy.verticalStretch();
  return across == 0 ? alignment_ : Qt::Alignment();
}

// Takes the member out of the list and the layout before disposing of it, so that index k means
// the same member in both. Deleting the layout item leaves the widget alone.
void Control_BoxInstance::Remove(int32_t k) {
  Control_Instance* member = members_[k];
  members_.erase(members_.begin() + k);
  // The layout's items are the members in order.
  delete layout()->takeAt(k);
  Dispose(member);
}

void Control_BoxInstance::Insert(int32_t k, const Recno_Ref& object) {
  Control_Instance* member = NewMember(object);
  QWidget* widget = member->GetWidget();
  // Needs alignment_ to be up to date, which is why UpdateLayout sets it before the walk.
  Qt::Alignment alignment = AlignmentFor(widget);
  if (boxLayout_) boxLayout_->insertWidget(k, widget, 0, alignment);
  else if (hlEqLayout_) hlEqLayout_->InsertWidget(k, widget, alignment);
  else flowLayout_->InsertWidget(k, widget, alignment);
  members_.insert(members_.begin() + k, member);
  // Attached last, when the widget has its place in the layout and the member its place in the
  // list.
  AttachChild(member);
}

// A kept member may have changed its size policy since the last pass, so its alignment is worked
// out again. The layout is invalidated only if that differs.
void Control_BoxInstance::Keep(int32_t k) {
  // By index: QLayout::setAlignment searches the items and invalidates the layout every time.
  QLayoutItem* item = layout()->itemAt(k);
  Qt::Alignment alignment = AlignmentFor(members_[k]->GetWidget());
  if (item->alignment() == alignment) return;
  item->setAlignment(alignment);
  layout()->invalidate();
}

// Adds one member to the box's totals. Policy flags are joined, so one member that can grow lets
// the box grow. Along the box stretches add up, across it the largest counts: in a row, horizontal
// 1 and 2 give 3, vertical 0 and 4 give 4.
void Control_BoxInstance::Fold(int32_t k) {
  QSizePolicy policy = members_[k]->GetWidget()->sizePolicy();
  bool column = IsColumn();
  alongPolicy_ |= column ? policy.verticalPolicy() : policy.horizontalPolicy();
  acrossPolicy_ |= column ? policy.horizontalPolicy() : policy.verticalPolicy();
  alongStretch_ += column ? policy.verticalStretch() : policy.horizontalStretch();
  acrossStretch_ = std::max(acrossStretch_, column ? policy.horizontalStretch() : policy.verticalStretch());
}

void Control_BoxInstance::Reconcile(std::vector<Recno_Ref>& wanted) {
  // The totals start from 0 because Run folds in each kept or new member once; leftovers from the
  // last pass would be counted again.
  alongPolicy_ = acrossPolicy_ = alongStretch_ = acrossStretch_ = 0;
  Run(wanted);
}

void Control_BoxInstance::UpdateLayout() {
  ApplyStyle();
  uint32_t flags = FlagsOf(GetObject());
  bool far = flags & 0x200, centred = flags & 0x8;
  // In a column 0x200 wins over 0x8. In a row the two bits together have a meaning of their own,
  // the baseline.
  if (IsColumn()) alignment_ = far ? Qt::AlignRight : centred ? Qt::AlignHCenter : Qt::AlignLeft;
  else alignment_ = far && centred ? Qt::AlignBaseline : far ? Qt::AlignBottom : centred ? Qt::AlignVCenter : Qt::AlignTop;

  std::vector<Recno_Ref> wanted = Control_WantedMembers(this, false);
  Reconcile(wanted);

  QSize minimum(static_cast<int>(NaturalOf(ReadMember(kControl_XMinSize, true))),
                static_cast<int>(NaturalOf(ReadMember(kControl_YMinSize, true))));
  if (minimum != minimumSize()) {
    setMinimumSize(minimum);
    updateGeometry();
  }

  // From here on the values are along and across the box, whichever way it runs. A stretch sum of
  // 300 is cut to 255.
  int along = alongPolicy_, across = acrossPolicy_, alongStretch = Clamp255(alongStretch_);
  // If no member asks for stretch, this layout still claims the spare width, with a stretch of 1.
  if (hlEqLayout_ && alongStretch_ == 0) {
    along = QSizePolicy::Expanding;
    alongStretch = 1;
  }
  // A flow layout can wrap, so it may become narrower than its hint and grow in height instead.
  if (flowLayout_) {
    along |= QSizePolicy::ShrinkFlag;
    across |= QSizePolicy::GrowFlag;
  }
  QSizePolicy result(static_cast<QSizePolicy::Policy>(along), static_cast<QSizePolicy::Policy>(across));
  result.setHorizontalStretch(alongStretch);
  result.setVerticalStretch(Clamp255(acrossStretch_));
  // The policy was built as if for a row; transposing swaps both the policies and the stretches
  // for a column.
  if (IsColumn()) result.transpose();
  SetSizePolicy(Control_PackSizePolicy(result));

  // Done after the walk, since the field may have just been made or removed. Without a field the
  // null pointer clears the proxy.
  if (HasLineEditLook()) setFocusProxy(findChild<QLineEdit*>());
}

void Control_BoxInstance::UpdateState() { setAcceptDrops(ReadBool(kControl_Enabled)); }

// Shows the focus frame around the box while a direct child has the focus. A move between two
// children changes nothing, and when the focus leaves the application now is null and the frame
// goes.
void Control_BoxInstance::UpdateFocusFrame(QWidget* old, QWidget* now) {
  bool wasChild = old && old->parentWidget() == this;
  bool isChild = now && now->parentWidget() == this;
  if (wasChild && !now) {
    focusFrame_->setWidget(nullptr);
    update();
  } else if (wasChild != isChild) {
    focusFrame_->setWidget(isChild ? this : nullptr);
    update();
  }
}

void Control_BoxInstance::keyPressEvent(QKeyEvent* event) {
  bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // The keypad's Enter carries KeypadModifier, which is masked out; with Shift, Ctrl or Alt the
  // key is not taken here.
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    for (Control_PushButton* button : findChildren<Control_PushButton*>()) {
      // The first visible default button at any depth is pressed. If there is none, the ignored
      // event goes on to the parent, where an outer box can try its own buttons.
      if (!button->isDefault() || !button->isVisible()) continue;
      button->Clicked();
      event->accept();
      return;
    }
  }
  event->ignore();
}

void Control_BoxInstance::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // A box with the line-edit look opens its field's completer on a click anywhere in it.
  if ((flags_ & 0x400) && event->button() == Qt::LeftButton) Control_ShowCompleter(findChild<QLineEdit*>());
}

void Control_BoxInstance::paintEvent(QPaintEvent* event) {
  if (flags_ & 0x80) {
    if (auto* edit = findChild<QLineEdit*>()) {
      QStyleOptionFrame option;
      // State and palette come from the inner field, so the panel looks enabled or focused as the
      // field does, while the rectangle is the box's.
      option.initFrom(edit);
      option.rect = contentsRect();
      option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
      option.midLineWidth = 0;
      option.state |= QStyle::State_Sunken;
      if (edit->isReadOnly()) option.state |= QStyle::State_ReadOnly;
      option.features = QStyleOptionFrame::None;
      QPainter painter(this);
      style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
      // Returns before the ordinary frame and the drag outline; a box without a field goes on to
      // both.
      return;
    }
  }
  QFrame::paintEvent(event);
  if (dragHighlight_) {
    QPainter painter(this);
    QPen pen = painter.pen();
    pen.setWidth(2);
    painter.setPen(pen);
    painter.drawRect(rect());
  }
}

void Control_BoxInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QWidget::showEvent(event);
}

void Control_BoxInstance::dragEnterEvent(QDragEnterEvent* event) { Control_DragEnter(this, event, dragHighlight_); }

void Control_BoxInstance::dragLeaveEvent(QDragLeaveEvent*) { Control_DragLeave(this, dragHighlight_); }

void Control_BoxInstance::dropEvent(QDropEvent* event) { Control_Drop(this, event, dragHighlight_); }

// --- the grid --------------------------------------------------------------------------

Control_GridInstance::Control_GridInstance(const Recno_Ref& object, bool topLevel, QWidget* parent)
    : QWidget(parent), Control_Instance(object), grid_(new QGridLayout()) {
  if (!topLevel) grid_->setContentsMargins(0, 0, 0, 0);
  Control_ApplyLayoutSpacing(this, grid_);
  setLayout(grid_);
}

Control_GridInstance::~Control_GridInstance() {
  Detach();
  std::vector<Control_Instance*> cells;
  cells.swap(cells_);
  for (Control_Instance* cell : cells) delete cell;
}

void Control_GridInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QWidget::showEvent(event);
}

void Control_GridInstance::UpdateLayout() {
  auto dispose = [this](Control_Instance* member) {
    if (!member) return;
    grid_->removeWidget(member->GetWidget());
    Dispose(member);
  };
  // cells_ is stored row by row, with null for an empty cell, so the row count follows from its
  // size. The test avoids a division by 0 before the first refresh.
  int32_t rows = columns_ ? static_cast<int32_t>(cells_.size()) / columns_ : 0;
  auto columns = static_cast<int32_t>(ReadCount(kMaxMembers, true));
  if (columns < columns_) {
    // Goes backwards so that an erase does not shift cells still to be visited. From 3 columns to
    // 2 in 2 rows, index 5 goes first, then 2. columns_ has to keep the old width until this is
    // done.
    for (int32_t r = rows - 1; r >= 0; --r)
      for (int32_t c = columns_ - 1; c >= columns; --c) {
        dispose(cells_[r * columns_ + c]);
        cells_.erase(cells_.begin() + r * columns_ + c);
      }
  } else if (columns > columns_) {
    // Also from the last row up: widening 2 rows from 2 columns to 3 inserts at 4 and then at 2.
    for (int32_t r = rows - 1; r >= 0; --r)
      cells_.insert(cells_.begin() + (r + 1) * columns_, static_cast<size_t>(columns - columns_), nullptr);
  }
  columns_ = columns;

  auto wantedRows = static_cast<int32_t>(std::min(NaturalOf(ReadMember(kControl_Count2, true)), kMaxMembers));
  if (wantedRows < rows) {
    // resize would only drop the pointers, so the controls in the lost rows are disposed of first.
    for (auto i = static_cast<int32_t>(cells_.size()) - 1; i >= wantedRows * columns_; --i) dispose(cells_[i]);
    cells_.resize(static_cast<size_t>(wantedRows * columns_));
  } else if (wantedRows > rows) {
    cells_.resize(static_cast<size_t>(wantedRows * columns_), nullptr);
  }
  rows = wantedRows;

  int hPolicy = 0, vPolicy = 0, widestRow = 0, heightSum = 0;
  HolderRunTime_Base* naturals = Control_BuilderOf(kControl_NaturalBuilder);
  HolderRunTime_Base* pairs = Control_BuilderOf(kControl_NaturalPairBuilder);
  for (int32_t r = 0; r < rows; ++r) {
    int rowSum = 0, rowTallest = 0;
    for (int32_t c = 0; c < columns_; ++c) {
      Control_Instance*& cell = cells_[r * columns_ + c];
      // The key is column first, then row, both counted from 1: the third cell of the top row is
      // read as (3, 1).
      Recno_Ref at = pairs->MakePair(naturals->MakeNatural(static_cast<uint32_t>(c + 1)),
                                     naturals->MakeNatural(static_cast<uint32_t>(r + 1)));
      Recno_Ref object = ReadFor(Control_Column(kControl_ContentAt2), kControl_ContentAt2Builder, at);
      // A cell whose object is unchanged keeps its control, and with it the widget's state.
      if (!Recno_Same(object, cell ? cell->GetObject() : Recno_Ref())) {
        dispose(cell);
        // dispose does not clear the pointer, and the cell stays empty if there is no new object.
        cell = nullptr;
        if (object) {
          cell = NewMember(object);
          grid_->addWidget(cell->GetWidget(), r, c);
          AttachChild(cell);
        }
      }
      if (!cell) continue;
      QSizePolicy policy = cell->GetWidget()->sizePolicy();
      hPolicy |= policy.horizontalPolicy();
      vPolicy |= policy.verticalPolicy();
      // Stretches add up along a row and the widest row decides; vertically the tallest cell of
      // each row counts and the rows add up. Horizontal stretches of 1, 2 above 1, 0 give 3.
      rowSum += policy.horizontalStretch();
      rowTallest = std::max(rowTallest, policy.verticalStretch());
    }
    widestRow = std::max(widestRow, rowSum);
    heightSum += rowTallest;
  }
  QSizePolicy result(static_cast<QSizePolicy::Policy>(hPolicy), static_cast<QSizePolicy::Policy>(vPolicy));
  result.setHorizontalStretch(Clamp255(widestRow));
  result.setVerticalStretch(Clamp255(heightSum));
  SetSizePolicy(Control_PackSizePolicy(result));
}

// --- the group box ----------------------------------------------------------------------

Control_GroupBox::Control_GroupBox(QWidget* parent) : QGroupBox(parent) {
  connect(this, SIGNAL(clicked(bool)), this, SLOT(Clicked(bool)));
}

Control_GroupInstance::Control_GroupInstance(const Recno_Ref& object, QWidget* parent)
    : Control_GroupBox(parent), Control_Instance(object) {
  setLayout(new QVBoxLayout());
  // Read once at construction, so alignment, flatness and the check box stay as they are set here.
  if (Recno_Ref flags = Control_Evaluate(kControl_Flags, object)) {
    uint32_t bits = flags->ConstantValue();
    if (bits & 0x8) setAlignment(Qt::AlignHCenter);
    if (bits & 0x10) setFlat(true);
    if (bits & 0x20) setCheckable(true);
  }
}

Control_GroupInstance::~Control_GroupInstance() {
  Detach();
  Control_Instance* content = content_;
  // Cleared before the delete, so that nothing reached from the content's destructor finds the old
  // pointer.
  content_ = nullptr;
  delete content;
}

void Control_GroupInstance::Click(bool checked) {
  ++pending_;
  // x is 0 for checked and 1 for unchecked. Control_HandleToggle adds 1, so the application hears
  // 1 or 2, and UpdateState takes 1 as checked.
  Control_SendDepress(this, checked ? 0 : 1);
}

bool Control_GroupInstance::event(QEvent* event) {
  if (event->type() == QEvent::WhatsThisClicked) {
    Gui_FollowWhatsThisLink(event);
    return true;
  }
  return QGroupBox::event(event);
}

void Control_GroupInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QWidget::showEvent(event);
}

void Control_GroupInstance::UpdateLayout() {
  setTitle(ReadText(kControl_Label, true));
  Recno_Ref object = ReadMember(kControl_Content2, true);
  if (!Recno_Same(object, content_ ? content_->GetObject() : Recno_Ref())) {
    if (content_) {
      // The old content leaves the layout and content_ before it is disposed of, and only then is
      // the new one made.
      layout()->removeWidget(content_->GetWidget());
      Control_Instance* old = content_;
      content_ = nullptr;
      Dispose(old);
    }
    if (object) {
      content_ = NewMember(object);
      layout()->addWidget(content_->GetWidget());
      AttachChild(content_);
    }
    updateGeometry();
  }
  QSizePolicy policy = sizePolicy();
  // Only the stretch factors are taken from the content; the policies stay the group box's own.
  // Without content both factors go back to 0.
  QSizePolicy inner = content_ ? content_->GetWidget()->sizePolicy() : QSizePolicy();
  policy.setHorizontalStretch(content_ ? inner.horizontalStretch() : 0);
  policy.setVerticalStretch(content_ ? inner.verticalStretch() : 0);
  SetSizePolicy(Control_PackSizePolicy(policy));
  ApplyStyle();
}

void Control_GroupInstance::UpdateState() {
  if (QWhatsThis::inWhatsThisMode()) setWhatsThis(ReadText(kControl_Help));
  if (isCheckable() && pending_ == 0) {
    Recno_Ref active = ReadMember(kControl_Active, false);
    // setChecked does not emit clicked, so a refresh is not reported as a click. A null value
    // counts as unchecked.
    setChecked(active && active->ConstantValue() == 1);
  }
}

// Counts down the value events a control has sent. With two clicks pending, the first one handled
// leaves 1 and the second reaches 0 and marks the object dirty, so that a refresh reads the value
// skipped meanwhile.
void Control_SettlePending(Control_Instance* control, int32_t& pending, const Input_Event& event, int32_t code,
                           bool result, bool forced) {
  // An event that was neither handled nor forced stays pending.
  if (!event.Is(code) || !(result || forced)) return;
  // The test for more than 0 keeps events that this control did not count from driving the number
  // negative.
  if (pending > 0 && --pending == 0) control->GetFoundry()->MarkDirty(control->GetObject());
}

bool Control_GroupInstance::HandleEvent(const Input_Event& event, bool forced) {
  bool result = Control_HandleToggle(GetObject(), event);
  Control_SettlePending(this, pending_, event, Input_Event::kDepress, result, forced);
  return result;
}

bool Control_HandleToggle(const Recno_Ref& object, const Input_Event& event) {
  if (!event.Is(Input_Event::kDepress)) return Control_HandleOtherEvent(object, event);
  // Turns the 0-based x into the application's 1-based number, so a combo box item with index 3 is
  // reported as 4.
  return Control_InvokeWithNatural(kControl_ActiveChanged, object, static_cast<uint32_t>(event.GetX() + 1));
}

// --- the space ---------------------------------------------------------------------------

Control_SpaceInstance::Control_SpaceInstance(const Recno_Ref& object, QWidget* parent)
    : QWidget(parent), Control_Instance(object) {
  QSizePolicy policy;
  // Takes spare room in one direction only and is fixed in the other. The stretch of 1 passes into
  // the enclosing container's sum, so the container asks for room as well.
  if (FlagsOf(object) & 0x1) {
    policy = QSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
    policy.setVerticalStretch(1);
  } else {
    policy = QSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    policy.setHorizontalStretch(1);
  }
  SetSizePolicy(Control_PackSizePolicy(policy));
}

Control_SpaceInstance::~Control_SpaceInstance() { Detach(); }
