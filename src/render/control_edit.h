// render/control_edit.h - what the one-line editors share: their pop-up menu and the edit events they apply.
//
// The line edit, the date-time edit and the spin box all edit through a
// QLineEdit; the application can also drive that edit with input events
// (a key it queued, "Control::Postpone"), which these functions apply to it.
#pragma once

class QContextMenuEvent;
class QLineEdit;
class Input_Event;

// The edit's standard menu at the event's position; a writable edit's menu has no Undo and Redo.
void Control_ShowEditContextMenu(QLineEdit* edit, QContextMenuEvent* event);
// Cut, Copy, Paste, SelectAll, End, or a printable character typed at the cursor; true when one was applied.
bool Control_ApplyEditEvent(QLineEdit* edit, const Input_Event& event);
