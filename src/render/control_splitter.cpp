// render/control_splitter.cpp - the splitter and its handles.
#include "render/control_splitter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "render/control_factory.h"
#include "render/control_label.h"
#include "render/input.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"

namespace {

// Builds a splitter widget for an application object and keeps the two in step. The constructor
// reads the flags and creates the panes, and UpdateLayout later gives them the application's
// sizes. In the other direction, a drag runs from Qt's splitterMoved signal through Moved to
// SendSizes, which sends one event per pane, and HandleEvent turns each into an application call.
// During a rubber-band drag the handle asks for a distance label; labelledDrag_ remembers whether
// there was one until the next SendSizes uses it.
constexpr uint32_t kMaxPanes = 150;
// Has two uses: a size hint from this value up marks a flexible pane, and ShowHandleToolTip adds
// it to the distance of a drag that does not go forward.
constexpr int32_t kFlexible = 1000000;

// A missing value counts as no bits set: a horizontal splitter that resizes live, with handles of
// normal width.
uint32_t FlagsOf(const Recno_Ref& object) {
  Recno_Ref flags = Control_Evaluate(kControl_Flags, object);
  return flags ? flags->ConstantValue() : 0;
}

int Along(Qt::Orientation orientation, QPointF point) {
  return static_cast<int>(std::lround(orientation == Qt::Horizontal ? point.x() : point.y()));
}
int Along(Qt::Orientation orientation, QPoint point) { return orientation == Qt::Horizontal ? point.x() : point.y(); }

}  // namespace

Control_Splitter::Control_Splitter(QWidget* parent) : QSplitter(parent) {
  connect(this, SIGNAL(splitterMoved(int,int)), this, SLOT(SplitterMoved(int,int)));
}

// --- the handle ---------------------------------------------------------------------------------

Control_SplitterHandle::Control_SplitterHandle(Qt::Orientation orientation, Control_SplitterInstance* splitter,
                                               bool thin)
    : QSplitterHandle(orientation, splitter), thin_(thin), splitter_(splitter) {}

void Control_SplitterHandle::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressOffset_ = Along(orientation(), event->position());
    pressPosition_ = Along(orientation(), mapTo(splitter_, QPoint(0, 0)));
  }
  QSplitterHandle::mousePressEvent(event);
}

void Control_SplitterHandle::mouseMoveEvent(QMouseEvent* event) {
  QSplitterHandle::mouseMoveEvent(event);
  if (opaqueResize()) return;
  QPointF global = event->globalPosition();
  QPoint at = splitter_->mapFromGlobal(QPoint(static_cast<int>(std::lround(global.x())),
                                              static_cast<int>(std::lround(global.y()))));
  // The legal position keeps the label to distances the handle can really reach. A handle at 200,
  // pressed 3 pixels in, with the cursor now at 253, aims for 250; if that is legal, the distance
  // is 50.
  int position = closestLegalPosition(Along(orientation(), at) - pressOffset_);
  splitter_->ShowHandleToolTip(position - pressPosition_, event->modifiers() & Qt::AltModifier);
}

void Control_SplitterHandle::paintEvent(QPaintEvent* event) {
  if (!thin_) {
    QSplitterHandle::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.fillRect(event->rect(), QColor(0x91, 0x91, 0x91));
}

// --- the splitter ---------------------------------------------------------------------------------

Control_SplitterInstance::Control_SplitterInstance(const Recno_Ref& object, QWidget* parent)
    : Control_Splitter(parent), Control_Instance(object) {
  uint32_t flags = FlagsOf(object);
  setOrientation(flags & 0x1 ? Qt::Vertical : Qt::Horizontal);
  setOpaqueResize(!(flags & 0x2));
  thin_ = flags & 0x8;
  if (thin_) setHandleWidth(1);
  // The panes, once: a plain read, outside any read scope of this instance.
  Recno_Ref count = Control_Evaluate(kControl_Count, object);
  uint32_t n = std::min(count ? count->ConstantValue() : 0u, kMaxPanes);
  ColumnRunTime* contentAt = Control_Column(kControl_ContentAt);
  HolderRunTime_Base* naturals = Control_BuilderOf(kControl_NaturalBuilder);
  HolderRunTime_Base* pairs = Control_BuilderOf(kControl_ControlNaturalBuilder);
  for (uint32_t i = 1; contentAt && i <= n; ++i) {
    int32_t level = 0;
    Recno_Ref member = contentAt->GetValueState(pairs->MakePair(object, naturals->MakeNatural(i)), nullptr, level);
    if (!member) continue;
    Control_Instance* pane = Control_Create(member, false, nullptr, true);
    members_.push_back(pane);
    // Adding a widget makes Qt call createHandle, which reads the object's flags and the
    // orientation, so both have to be in place by now.
    addWidget(pane->GetWidget());
    AttachChild(pane);
  }
}

Control_SplitterInstance::~Control_SplitterInstance() {
  Detach();
  std::vector<Control_Instance*> members;
  // Emptied first, so that GetChildCount already answers 0 while the panes are destroyed. Deleting
  // them here also comes before the Qt base class deletes the child widgets it still has.
  members.swap(members_);
  for (Control_Instance* member : members) delete member;
}

QSplitterHandle* Control_SplitterInstance::createHandle() {
  return new Control_SplitterHandle(orientation(), this, FlagsOf(GetObject()) & 0x8);
}

void Control_SplitterInstance::UpdateLayout() {
  QList<int> current = sizes();
  int total = 0;
  for (int size : current) total += size;
  QList<int> wanted;
  int flexible = 0;
  for (int i = 0, n = count(); i < n; ++i) {
    Recno_Ref hint = ReadAt(kControl_SizeHintAt, static_cast<uint32_t>(i + 1));
    Recno_Ref collapsible = ReadAt(kControl_CollapsibleAt, static_cast<uint32_t>(i + 1));
    auto size = static_cast<int32_t>(hint ? hint->ConstantValue() : 0);
    // A negative hint counts as fixed at 0: kept flexible, its share would not add up.
    if (size < 0) size = 0;
    wanted.append(size);
    bool isFlexible = size >= kFlexible;
    // Factor 0 holds a fixed pane at its size when the splitter is resized, as long as flexible
    // panes can take up the change.
    setStretchFactor(i, isFlexible ? 1 : 0);
    setCollapsible(i, collapsible && collapsible->BoolValue());
    if (isFlexible) ++flexible;
    else total -= size;
  }
  // With 800 pixels in total and hints of 200, 1000000 and 1000000, the loop above leaves 600, so
  // each flexible pane gets 300. The check also prevents a division by zero.
  if (flexible > 0)
    for (int& size : wanted)
      if (size >= kFlexible) size = total / flexible;
  setSizes(wanted);

  int along = 0, across = 0;
  bool vertical = orientation() == Qt::Vertical;
  for (Control_Instance* member : members_) {
    // Stretches add up along the split direction, while across it the largest counts: panes side
    // by side with horizontal stretches 1 and 2 give the splitter 3. Negative values do not reduce
    // the sum.
    along += std::max(0, vertical ? member->VerticalStretch() : member->HorizontalStretch());
    across = std::max(across, vertical ? member->HorizontalStretch() : member->VerticalStretch());
  }
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding, sizePolicy().controlType());
  policy.setHorizontalStretch(std::clamp(vertical ? across : along, 0, 255));
  policy.setVerticalStretch(std::clamp(vertical ? along : across, 0, 255));
  SetSizePolicy(Control_PackSizePolicy(policy));
  ApplyStyle();
}

void Control_SplitterInstance::SendSizes() {
  QToolTip::showText(QPoint(), QString());
  for (int i = 0, n = count(); i < n; ++i) {
    Input_Event event;
    // The sign of y carries the kind of drag: index 2 goes out as 2, or as -2 after a labelled
    // drag, and Control_HandleSplitterEvent makes 3 or 1002 of it. The flag is therefore cleared
    // only after the loop.
    event.InitMouse(Input_Event::kMove, sizes().value(i), labelledDrag_ ? -i : i, false, false, false, 0);
    SendEvent(event);
  }
  labelledDrag_ = false;
}

void Control_SplitterInstance::ShowHandleToolTip(int delta, bool alt) {
  if (alt) {
    labelledDrag_ = false;
    QToolTip::showText(QPoint(), QString());
    return;
  }
  AutoUnlocker frame;
  HolderRunTime_Base* naturals = Control_BuilderOf(kControl_NaturalBuilder);
  // The argument is unsigned, so the direction is coded into it: 5 pixels forward gives 5, 5
  // pixels back gives 1000005, and no movement gives 1000000.
  auto argument = static_cast<uint32_t>(delta > 0 ? delta : kFlexible - delta);
  Recno_Ref at = Control_BuilderOf(kControl_ControlNaturalBuilder)->MakePair(GetObject(), naturals->MakeNatural(argument));
  Recno_Ref label;
  if (ColumnRunTime* column = Control_Column(kControl_LabelAt)) {
    int32_t level = 0;
    label = column->GetValueState(at, nullptr, level);
  }
  labelledDrag_ = static_cast<bool>(label);
  if (!label) {
    QToolTip::showText(QPoint(), QString());
    return;
  }
  QWidget* second = widget(1) ? widget(1) : widget(0);
  QPoint where = second ? second->mapToGlobal(QPoint(0, 0)) : mapToGlobal(QPoint(0, 0));
  QToolTip::showText(where, Control_PlainToolTip(label->StringValue().ToQString()), this);
}

bool Control_SplitterInstance::HandleEvent(const Input_Event& event, bool forced) {
  (void)forced;
  return Control_HandleSplitterEvent(GetObject(), event);
}

bool Control_HandleSplitterEvent(const Recno_Ref& object, const Input_Event& event) {
  AutoUnlocker frame;
  HolderRunTime_Base* naturals = Control_BuilderOf(kControl_NaturalBuilder);
  int32_t y = event.GetY();
  auto pane = static_cast<uint32_t>(y >= 0 ? y + 1 : 1000 - y);
  Recno_Ref at = Control_BuilderOf(kControl_ControlNaturalBuilder)->MakePair(object, naturals->MakeNatural(pane));
  // The shift by one keeps a collapsed pane's size above zero: 0 is sent as 1, and 240 as 241.
  Recno_Ref size = naturals->MakeNatural(static_cast<uint32_t>(event.GetX() + 1));
  return Control_Invoke(kControl_SplitterMoved, Control_BuilderOf(kControl_SplitterBuilder)->MakePair(at, size));
}

int Control_SplitterInstance::heightForWidth(int width) const {
  // To Qt, -1 means that the height does not depend on the width. Returning here also ensures that
  // widget(0) exists below.
  if (count() == 0) return -1;
  int tallest = 0;
  for (int i = 0, n = count(); i < n; ++i) {
    QWidget* pane = widget(i);
    tallest = std::max(tallest, pane->hasHeightForWidth() ? pane->heightForWidth(width - this->width() + pane->width())
                                                         : pane->sizeHint().height());
  }
  return tallest + (height() - widget(0)->height());
}

bool Control_SplitterInstance::hasHeightForWidth() const {
  for (int i = 0, n = count(); i < n; ++i)
    if (widget(i)->hasHeightForWidth()) return true;
  return false;
}

void Control_SplitterInstance::paintEvent(QPaintEvent* event) {
  if (!painted_) {
    // Raised before Refresh, so that a paint caused by it does not ask for another one.
    painted_ = true;
    Refresh();
  }
  QFrame::paintEvent(event);
}

void Control_SplitterInstance::resizeEvent(QResizeEvent* event) {
  // The base class has to lay out the panes first, since SendSizes reports what sizes() returns.
  QSplitter::resizeEvent(event);
  if (!painted_) return;
  if (FlagsOf(GetObject()) & 0x20) GetFoundry()->MarkDirty(GetObject());
  else SendSizes();
}
