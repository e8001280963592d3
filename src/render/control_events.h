// render/control_events.h - the road of an event that no control instance took, to the application.
#pragma once

#include <cstdint>

#include "type/recno.h"

class Input_Event;

// A kind's handler of the events that reach the foundry for its objects; true when finished.
using Control_EventHandler = bool (*)(const Recno_Ref& object, const Input_Event& event);

// What the kinds do with the events they do not take: a positional one is
// logged and thrown away, any other goes to Control_SendConsume.
bool Control_HandleOtherEvent(const Recno_Ref& object, const Input_Event& event);
// Control_Consume with (control, the event's key name); false leaves the event queued.
bool Control_SendConsume(const Recno_Ref& object, const Input_Event& event);

