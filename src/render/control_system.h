// render/control_system.h - the "Control::" functions and "Gui::Focus" / "Gui::ToolTip": queries and actions
// on the control instance of an object.
//
// A query answers from the first instance of its object and reads the
// dependency id of its kind (the instance's, or the module's one for objects
// without an instance), so a derived value that asked is recalculated when
// the answer may change: the kinds report their ids changed, a new instance
// reports the module's ids, a destroyed one its own. Without an instance a
// query answers 0, false or the null text. An action forwards to the
// instance's operation and does nothing without an instance, except
// "Control::Postpone", which always queues its key for the object, and
// "Gui::Focus", which queues a focus request that a control of the object
// takes later.
#pragma once

#include <cstdint>
#include <string>

#include "type/recno.h"
#include "type/strings_.h"

// Installs the queries in the system functions' seam (the GUI's hooks do it).
void Control_InstallSystemFunctions();

// The actions by built-in name; false for a name that is not a control action.
bool Control_Action(const std::string& name, const Recno_Ref& control);
bool Control_ActionText(const std::string& name, const Recno_Ref& control, const String& text);
bool Control_ActionNatural(const std::string& name, const Recno_Ref& control, uint32_t n);
void Control_FindAction(const Recno_Ref& control, const String& text, uint32_t n);      // "Control::Find"
void Control_GoToAction(const Recno_Ref& control, const Recno_Ref& row, uint32_t n);   // "Control::GoTo"
void Control_Focus(const Recno_Ref& control);                                           // "Gui::Focus"
void Control_ShowToolTip(const Recno_Ref& control, uint32_t x, uint32_t y, const String& text);  // "Gui::ToolTip"
