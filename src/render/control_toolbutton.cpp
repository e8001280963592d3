// render/control_toolbutton.cpp - the tool button.
#include "render/control_toolbutton.h"

#include <QApplication>
#include <QWhatsThis>

#include "render/control_label.h"
#include "render/gui.h"
#include "render/input.h"
#include "render/pixmaps.h"

namespace {

constexpr uint32_t kTextAndMenu = 0x20;   // Control_Flags: a text, and the menu opens at once

// A null reference reads as 0, so an absent flag word has no bit set and an absent size is zero.
uint32_t Natural(const Recno_Ref& value) { return value ? value->ConstantValue() : 0; }

}  // namespace

Control_ToolButtonInstance::Control_ToolButtonInstance(const Recno_Ref& object, QWidget* parent)
    : Control_ToolButton(parent), Control_Instance(object) {
  connect(this, &QToolButton::clicked, this, &Control_ToolButton::Clicked);
  AutoUnlocker frame;
  if (Recno_Ref shortcut = Control_Evaluate(kControl_Shortcut, object))
    setShortcut(QKeySequence::fromString(shortcut->StringValue().ToQString(), QKeySequence::PortableText));
  if (Natural(Control_Evaluate(kControl_Flags, object)) & kTextAndMenu) setPopupMode(QToolButton::InstantPopup);
}

Control_ToolButtonInstance::~Control_ToolButtonInstance() { Detach(); }

void Control_ToolButtonInstance::Clicked() {
  // A field being edited reports its focus change before the click.
  if (QWidget* focus = QApplication::focusWidget()) {
    focus->clearFocus();
    focus->setFocus(Qt::OtherFocusReason);
  }
  Input_Event event;
  event.InitKey(Input_Event::kSpace, false, false, false);
  SendEvent(event);
}

void Control_ToolButtonInstance::UpdateLayout() {
  ApplyStyle();
  Recno_Ref label = ReadMember(kControl_Label, true);
  // A text button returns before the picture part, so its label is not read as a picture text.
  if (Natural(Control_Evaluate(kControl_Flags, GetObject())) & kTextAndMenu) {
    setText(label ? label->StringValue().ToQString() : QString());
    return;
  }
  setIcon(QIcon(Screen_PixmapFromString(label ? label->StringValue() : String())));
  setIconSize(QSize(static_cast<int>(Natural(ReadMember(kControl_XMinSize, true))),
                    static_cast<int>(Natural(ReadMember(kControl_YMinSize, true)))));
}

void Control_ToolButtonInstance::UpdateState() {
  setToolTip(Control_PlainToolTip(ReadText(kControl_ToolTip)));
  setEnabled(ReadBool(kControl_Enabled));
  if (QWhatsThis::inWhatsThisMode()) setWhatsThis(ReadText(kControl_Help));
  setMenu(MenuAt(1));
  // 0 makes a plain button, 1 a checkable one that is off, 2 one that is on. setCheckable comes
  // first because Qt ignores setChecked on a button that is not checkable.
  uint32_t active = Natural(ReadMember(kControl_Active, false));
  setCheckable(active != 0);
  if (active != 0) setChecked(active == 2);
}

bool Control_ToolButtonInstance::event(QEvent* event) {
  if (event->type() == QEvent::WhatsThisClicked) {
    Gui_FollowWhatsThisLink(event);
    return true;
  }
  return QToolButton::event(event);
}

void Control_ToolButtonInstance::showEvent(QShowEvent* event) {
  // Deferred updates are applied before the base class handles the show, so the button appears in
  // its current state.
  ApplyDeferred();
  QWidget::showEvent(event);
}
