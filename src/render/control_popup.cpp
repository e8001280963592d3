// render/control_popup.cpp - the custom popup button: a combo-like button whose popup shows another control.
#include "render/control_popup.h"

#include <QEvent>
#include <QLineEdit>
#include <QWhatsThis>

#include "render/control_events.h"
#include "render/control_factory.h"
#include "render/control_label.h"
#include "render/input.h"

namespace {

constexpr int32_t kFocusIn = 200013;
constexpr int32_t kFocusOut = 200014;

// Wraps the bare code in a key event with all three flags false, so focus changes take the same
// SendEvent path as other input.
void SendCode(Control_Instance* control, int32_t code) {
  Input_Event event;
  event.InitKey(code, false, false, false);
  control->SendEvent(event);
}

}  // namespace

Control_CustomPopupButtonInstance::Control_CustomPopupButtonInstance(const Recno_Ref& object, QWidget* parent)
    : CustomPopupButton(parent), Control_Instance(object) {}

// Detach runs in the destructor's body, while both the widget base and the instance base still
// exist.
Control_CustomPopupButtonInstance::~Control_CustomPopupButtonInstance() { Detach(); }

bool Control_CustomPopupButtonInstance::HandleEvent(const Input_Event& event, bool forced) {
  (void)forced;
  // The qualified name calls Visual_Foundry's own HandleUnconsumed directly, so an override in a
  // derived foundry is not run for positional events.
  if (event.IsPositional()) return Control_GetFoundry()->Visual_Foundry::HandleUnconsumed(GetObject(), event);
  return Control_SendConsume(GetObject(), event);
}

bool Control_CustomPopupButtonInstance::HasSelection() { return lineEdit()->hasSelectedText(); }

void Control_CustomPopupButtonInstance::UpdateLayout() {
  ApplyStyle();
  ApplyFont();
}

void Control_CustomPopupButtonInstance::UpdateState() {
  // The help text is read only in What's This mode; outside it the widget keeps the text it last
  // got.
  if (QWhatsThis::inWhatsThisMode()) setWhatsThis(ReadText(kControl_Help));
  setToolTip(Control_PlainToolTip(ReadText(kControl_ToolTip)));
  // A disabled control becomes read-only here; the widget's own enabled state is not touched.
  setReadOnly(!ReadBool(kControl_Enabled));
  SetText(ReadText(kControl_Label));
  Recno_Ref content = ReadMember(kControl_Content2, true);
  Recno_Ref bound = popupContent_ ? popupContent_->GetObject() : Recno_Ref();
  // Forgetting the pointer deletes nothing. Because the check below needs a non-null
  // popupContent_, content that comes back later gets a new control, even for the same object.
  if (!content) {
    // A popup that shows content keeps it until new content replaces it.
    popupContent_ = nullptr;
    return;
  }
  // The same object keeps its control, so a refresh does not rebuild the popup.
  if (popupContent_ && Control_SameObject(content, bound)) return;
  // Made without a parent, since EnsurePopup hands the widget to the popup. The popup then deletes
  // it, so this class must not.
  popupContent_ = Control_Create(content, false, nullptr, true);
  EnsurePopup(popupContent_->GetWidget());
}

bool Control_CustomPopupButtonInstance::event(QEvent* event) {
  if (event->type() == QEvent::WhatsThisClicked) {
    // Returning true ends the handling here; the base class does not see the click on the link.
    Gui_FollowWhatsThisLink(event);
    return true;
  }
  return CustomPopupButton::event(event);
}

void Control_CustomPopupButtonInstance::focusInEvent(QFocusEvent* event) {
  SendCode(this, kFocusIn);
  CustomPopupButton::focusInEvent(event);
}

void Control_CustomPopupButtonInstance::focusOutEvent(QFocusEvent* event) {
  SendCode(this, kFocusOut);
  CustomPopupButton::focusOutEvent(event);
}

void Control_CustomPopupButtonInstance::showEvent(QShowEvent* event) {
  ApplyDeferred();
  CustomPopupButton::showEvent(event);
}
