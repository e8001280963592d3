// render/control_scrollbar.cpp - the scroll bar.
#include "render/control_scrollbar.h"

#include <QWheelEvent>

#include <cstdlib>

#include "render/control_container.h"
#include "render/control_events.h"
#include "render/input.h"
#include "runtime/holderrt.h"

namespace {

// Shows a position the application owns and sends the user's movements back to it. UpdateState
// loads page, total and position from the object, while ValueChanged counts each user movement in
// pendingEvents_ and sends it as an event. HandleEvent passes that event to
// Control_HandleScrollBarEvent and then settles the count; until it is zero, UpdateState leaves
// the bar alone.
uint32_t Natural(const Recno_Ref& value) { return value ? value->ConstantValue() : 0; }

}  // namespace

// The flags are read through Control_Evaluate because the Qt base is built before
// Control_Instance. The orientation is chosen only here.
Control_ScrollBarInstance::Control_ScrollBarInstance(const Recno_Ref& object, QWidget* parent)
    : Control_ScrollBar(Natural(Control_Evaluate(kControl_Flags, object)) & 1 ? Qt::Vertical : Qt::Horizontal, parent),
      Control_Instance(object) {
  connect(this, &QScrollBar::valueChanged, this, &Control_ScrollBar::ValueChanged);
  setSingleStep(1);
  setPageStep(1);
  setMinimum(0);
  QSizePolicy policy = sizePolicy();
  if (orientation() == Qt::Vertical) policy.setVerticalStretch(1);
  else policy.setHorizontalStretch(1);
  SetSizePolicy(Control_PackSizePolicy(policy));
}

Control_ScrollBarInstance::~Control_ScrollBarInstance() { Detach(); }

void Control_ScrollBarInstance::ValueChanged(int value) {
  // Setting the range or value in UpdateState also emits valueChanged, which must not go out as
  // scrolling.
  if (settingValue_) return;
  ++pendingEvents_;
  Control_SendDepress(this, 0, value);
}

void Control_ScrollBarInstance::UpdateState() {
  if (pendingEvents_ != 0) return;
  settingValue_ = true;
  uint32_t page = Natural(ReadMember(kControl_XOffset, false));
  uint32_t total = Natural(ReadMember(kControl_Count, false));
  setPageStep(static_cast<int>(page));
  // Total 100 with page 20 gives maximum 80. The test comes first because the unsigned subtraction
  // would wrap for a total below the page.
  setMaximum(total < page ? 0 : static_cast<int>(total - page));
  // Set after the maximum, since Qt clamps the value to the current range.
  setValue(static_cast<int>(Natural(ReadMember(kControl_YOffset, false))));
  settingValue_ = false;
}

bool Control_ScrollBarInstance::HandleEvent(const Input_Event& event, bool forced) {
  bool result = Control_HandleScrollBarEvent(GetObject(), event);
  Control_SettlePending(this, pendingEvents_, event, Input_Event::kDepress, result, forced);
  return result;
}

bool Control_ScrollBarInstance::event(QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
    bool horizontal = std::abs(delta.x()) > std::abs(delta.y());
    // Equal deltas count as vertical.
    if (horizontal != (orientation() == Qt::Horizontal)) {
      event->ignore();   // the other direction belongs to the parent
      return false;
    }
  }
  return QScrollBar::event(event);
}

void Control_ScrollBarInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QScrollBar::showEvent(event);
}

bool Control_HandleScrollBarEvent(const Recno_Ref& object, const Input_Event& event) {
  if (event.Is(Input_Event::kDepress)) {
    if (event.GetY() == 0) return Control_Invoke(kControl_ClearValue, object);
    return Control_InvokeWithNatural(kControl_ChangeValue, object, static_cast<uint32_t>(event.GetY()));
  }
  return Control_HandleOtherEvent(object, event);
}
