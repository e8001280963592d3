// render/control_events.cpp - events that no control instance took: the dispatch by Control_Type, and
// Control_Consume.
//
// A kind with a handler of its own (splitter 1, tabs 4 and tab bar 27, group
// box 5 and check box 14, tree 9, table 10 and column view 24, date-time edit 11, calendar
// 12, combo box 13, spin box 16, plain and rich text edits 21 and 29, scroll
// bar 22, line edit 23 and text browser 28) gets its entry in kHandlers as
// it is built; every other code, and a null Control_Type, goes the common
// way: a positional event is thrown away with the foundry's log line, any
// other becomes its key name for Control_Consume.
#include <iterator>

#include "render/control.h"
#include "render/control_calendar.h"
#include "render/control_combobox.h"
#include "render/control_container.h"
#include "render/control_datetime.h"
#include "render/control_pages.h"
#include "render/control_scrollbar.h"
#include "render/control_spinbox.h"
#include "render/control_splitter.h"
#include "render/control_events.h"
#include "render/control_lineedit.h"
#include "render/control_list.h"
#include "render/control_textedit.h"
#include "render/input.h"
#include "runtime/holderrt.h"

namespace {

struct Handler {
  uint32_t type;
  Control_EventHandler handle;
};
constexpr Handler kHandlers[] = {
    {1, Control_HandleSplitterEvent},
    {4, Control_HandleTabEvent},
    {5, Control_HandleToggle},
    {9, Control_HandleListEvent},
    {10, Control_HandleListEvent},
    {11, Control_HandleDateTimeEvent},
    {12, Control_HandleCalendarEvent},
    {13, Control_HandleComboBoxEvent},
    {14, Control_HandleToggle},
    {16, Control_HandleSpinBoxEvent},
    {21, Control_HandleTextEditEvent},
    {22, Control_HandleScrollBarEvent},
    {23, Control_HandleLineEditEvent},
    {24, Control_HandleListEvent},
    {27, Control_HandleTabEvent},
    {28, Control_HandleLineEditEvent},   // a clicked link arrives as the field's text
    {29, Control_HandleTextEditEvent},
};

}  // namespace

bool Control_Foundry::HandleUnconsumed(const Recno_Ref& object, const Input_Event& event) {
  if (Recno_Ref type = Control_Evaluate(kControl_Type, object)) {
    for (const Handler& handler : kHandlers)
      if (handler.handle && handler.type == type->ConstantValue()) return handler.handle(object, event);
  }
  return Control_HandleOtherEvent(object, event);
}

bool Control_HandleOtherEvent(const Recno_Ref& object, const Input_Event& event) {
  if (event.IsPositional()) return Control_GetFoundry()->Visual_Foundry::HandleUnconsumed(object, event);
  return Control_SendConsume(object, event);
}

bool Control_SendConsume(const Recno_Ref& object, const Input_Event& event) {
  AutoUnlocker frame;   // owns the key name
  Recno_Ref name = Control_BuilderOf(kControl_StringBuilder)->MakeString(event.GetName());
  return Control_Invoke(kControl_Consume, Control_BuilderOf(kControl_ConsumeBuilder)->MakePair(object, name));
}
