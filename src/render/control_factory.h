// render/control_factory.h - the control factory: one application "Control" object to a control instance.
//
// The kind is the object's Control_Type, read once (plainly, so the instance
// does not depend on it) when the instance is made; a later change of it
// makes no new instance, which is why the binding requires a static column.
// A code without a kind of its own, and a null Control_Type, give the
// custom control.
#pragma once

#include "type/recno.h"

class QWidget;
class Control_Instance;

// The instance of the object's kind under the parent widget (none: the
// caller re-parents the widget), refreshed once. `topLevel` is for the box
// and grid kinds' margins, `custom` for the custom control's painting.
Control_Instance* Control_Create(const Recno_Ref& object, bool topLevel, QWidget* parent, bool custom);
// A window's content and status-bar items: Control_Create with the custom flag on.
Control_Instance* Control_CreateForWindow(const Recno_Ref& object, bool topLevel, QWidget* parent);
