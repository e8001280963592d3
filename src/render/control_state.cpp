// render/control_state.cpp - the check box, the radio button and the progress bar.
#include "render/control_state.h"

#include <QEvent>
#include <QWhatsThis>

#include "render/control_container.h"
#include "render/control_events.h"
#include "render/control_label.h"
#include "render/gui.h"
#include "render/input.h"

namespace {

// Connects three Qt widgets to application values: UpdateState writes the values into the widget,
// and for the two buttons user input goes back as events. Each report raises pending_, and while
// it is not zero UpdateState leaves the checked state alone, so that an older application value
// cannot undo what the user just did. HandleEvent passes the event to the application and then
// settles the count. The progress bar sends no reports and so needs no count.
int32_t IntegerOf(const Recno_Ref& value) { return value ? static_cast<int32_t>(value->ConstantValue()) : 0; }

bool FollowWhatsThis(QEvent* event) {
  if (event->type() != QEvent::WhatsThisClicked) return false;
  Gui_FollowWhatsThisLink(event);
  return true;
}

}  // namespace

// --- the check box ---------------------------------------------------------------------

Control_CheckBox::Control_CheckBox(QWidget* parent) : QCheckBox(parent) {
  connect(this, SIGNAL(stateChanged(int)), this, SLOT(StateChanged(int)));
}

Control_CheckBoxInstance::Control_CheckBoxInstance(const Recno_Ref& object, QWidget* parent)
    : Control_CheckBox(parent), Control_Instance(object) {
  Recno_Ref flags = Control_Evaluate(kControl_Flags, object);
  setTristate(flags && (flags->ConstantValue() & 0x08));
  SetFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_MacShowFocusRect, false);
}

Control_CheckBoxInstance::~Control_CheckBoxInstance() { Detach(); }

void Control_CheckBoxInstance::ReportState(int state) {
  // setCheckState in UpdateState emits stateChanged as a user's click does; without this guard a
  // refresh would be reported back as a toggle.
  if (updating_) return;
  // Counted before sending, so that a refresh during the send already finds the report pending.
  ++pending_;
  Control_SendDepress(this, state);
}

void Control_CheckBoxInstance::UpdateLayout() {
  ApplyStyle();
  setText(ReadText(kControl_Label, true));
}

void Control_CheckBoxInstance::UpdateState() {
  setToolTip(Control_PlainToolTip(ReadText(kControl_ToolTip)));
  // Only the check state waits for pending reports; the tool tip and the enabled state are brought
  // up to date regardless.
  if (pending_ == 0) {
    updating_ = true;
    setCheckState(static_cast<Qt::CheckState>(IntegerOf(ReadMember(kControl_Active, false))));updating_ = false;
  }
  setEnabled(ReadBool(kControl_Enabled));
  // The help text is read only in What's This mode, the one time it can be shown on a click.
  if (QWhatsThis::inWhatsThisMode()) setWhatsThis(ReadText(kControl_Help));
}

bool Control_CheckBoxInstance::HandleEvent(const Input_Event& event, bool forced) {
  bool result = Control_HandleToggle(GetObject(), event);
  // The event kind named here has to match the one ReportState sends, because pending_ counts just
  // those reports.
  Control_SettlePending(this, pending_, event, Input_Event::kDepress, result, forced);
  return result;
}

bool Control_CheckBoxInstance::event(QEvent* event) { return FollowWhatsThis(event) || QCheckBox::event(event); }

void Control_CheckBoxInstance::focusInEvent(QFocusEvent* event) {
  Control_SendFocus(this, true);
  QAbstractButton::focusInEvent(event);
}

void Control_CheckBoxInstance::focusOutEvent(QFocusEvent* event) {
  Control_SendFocus(this, false);
  QAbstractButton::focusOutEvent(event);
}

void Control_CheckBoxInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QWidget::showEvent(event);
}

// --- the radio button ------------------------------------------------------------------

Control_RadioButton::Control_RadioButton(QWidget* parent) : QRadioButton(parent) {
  // Qt emits clicked for a user's click but not for setChecked, so UpdateState needs no guard flag
  // like the check box's.
  connect(this, SIGNAL(clicked(bool)), this, SLOT(Clicked()));
}

Control_RadioButtonInstance::Control_RadioButtonInstance(const Recno_Ref& object, QWidget* parent)
    : Control_RadioButton(parent), Control_Instance(object) {}

Control_RadioButtonInstance::~Control_RadioButtonInstance() { Detach(); }

void Control_RadioButtonInstance::Click() {
  ++pending_;
  Control_SendKey(this, Input_Event::kSpace);
}

void Control_RadioButtonInstance::UpdateLayout() {
  ApplyStyle();
  setText(ReadText(kControl_Label, true));
}

void Control_RadioButtonInstance::UpdateState() {
  setToolTip(Control_PlainToolTip(ReadText(kControl_ToolTip)));
  if (pending_ == 0) {
    bool checked = ReadBool(kControl_IsDefault);
    // Qt keeps the only checked button of an exclusive set checked; the application's word holds.
    bool exclusive = autoExclusive();
    if (!checked && isChecked() && exclusive) setAutoExclusive(false);
    setChecked(checked);
    // Restored only after setChecked: with exclusivity still on, Qt would refuse to uncheck the
    // only checked button of its set. A button that was not exclusive before stays that way.
    setAutoExclusive(exclusive);
  }
  setEnabled(ReadBool(kControl_Enabled));
  if (QWhatsThis::inWhatsThisMode()) setWhatsThis(ReadText(kControl_Help));
}

bool Control_RadioButtonInstance::HandleEvent(const Input_Event& event, bool forced) {
  bool result = Control_HandleOtherEvent(GetObject(), event);
  // Settles the Space key events that Click counted; other kinds, such as focus changes, were
  // never added to pending_.
  Control_SettlePending(this, pending_, event, Input_Event::kSpace, result, forced);
  return result;
}

bool Control_RadioButtonInstance::event(QEvent* event) {
  return FollowWhatsThis(event) || QRadioButton::event(event);
}

void Control_RadioButtonInstance::focusInEvent(QFocusEvent* event) {
  Control_SendFocus(this, true);
  QAbstractButton::focusInEvent(event);
}

void Control_RadioButtonInstance::focusOutEvent(QFocusEvent* event) {
  Control_SendFocus(this, false);
  QAbstractButton::focusOutEvent(event);
}

void Control_RadioButtonInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QWidget::showEvent(event);
}

// --- the progress bar --------------------------------------------------------------------

Control_ProgressBarInstance::Control_ProgressBarInstance(const Recno_Ref& object, QWidget* parent)
    : QProgressBar(parent), Control_Instance(object) {}

Control_ProgressBarInstance::~Control_ProgressBarInstance() { Detach(); }

void Control_ProgressBarInstance::UpdateState() {
  // The range comes first because Qt ignores a value outside it: going from 5 to 10 steps with
  // value 7, the 7 would be lost if set earlier. A missing count gives the range 0 to 0, which Qt
  // shows as a busy indicator.
  setRange(0, IntegerOf(ReadMember(kControl_Count, false)));
  setValue(IntegerOf(ReadMember(kControl_Active, false)));
}

void Control_ProgressBarInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  QWidget::showEvent(event);
}
