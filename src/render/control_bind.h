// render/control_bind.h - the members of the interface class "Control": their checks, run times and start-up.
//
// While the bytecode loads, the interface tables hand the class "Control"
// and every "Control_" member to the checks installed here, which stop the
// load on a wrong shape (usage error, kind 6). Control_Start turns the
// bound definitions into the run times that the control instances read and
// invoke, together with the holder run times that build their arguments,
// and creates the control foundry; Control_StartInvokers gives every event
// method its handle and event bit; Control_Stop releases all of it.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/methodrt.h"

class Holder;
class ColumnRunTime;
class BagRunTime;
class HolderRunTime_Base;

// The column members, in the order of the member table.
enum Control_ColumnMember : uint8_t {
  kControl_XMinSize, kControl_YMinSize, kControl_XWeight, kControl_YWeight, kControl_Content,
  kControl_Content2, kControl_Label, kControl_Help, kControl_ToolTip, kControl_Enabled, kControl_Focusable,
  kControl_CustomTab, kControl_IsDefault, kControl_Type, kControl_Flags, kControl_Style, kControl_Font,
  kControl_Shortcut, kControl_Icon, kControl_Count, kControl_Count2, kControl_Active, kControl_CollapsibleAt,
  kControl_IsHolidayAt, kControl_MultiLineAt, kControl_SizeHintAt, kControl_HelpAt, kControl_LabelAt,
  kControl_ValueAt, kControl_ContentAt, kControl_PopUpEditorAt, kControl_ContentAt2, kControl_Header,
  kControl_Empty, kControl_RowAt, kControl_CanDropSelectionBefore, kControl_CanDropBefore, kControl_PositionAt,
  kControl_CanReorderColumns, kControl_Menu, kControl_ShowHorizontalGrid, kControl_ShowVerticalGrid,
  kControl_CurrentRow, kControl_CurrentColumn, kControl_XOffset, kControl_YOffset, kControl_CanToggleAt,
  kControl_CanEditAt, kControl_ConsumesEnter, kControl_ConsumesEscape, kControl_IsSortKeyDescending,
  kControl_SortKeyFor, kControl_Selectable, kControl_Master, kControl_ScrollBarPolicy, kControl_Value,
  kControl_MaxColumns, kControl_MaxRows,
  kControl_ColumnCount
};

enum Control_BagMember : uint8_t { kControl_ExpandedRows, kControl_Rows, kControl_BagCount };

// The event methods; the drop event is one, bound to Control_DropBefore or else Control_DropSelectionBefore.
enum Control_EventMember : uint8_t {
  kControl_Consume, kControl_SplitterMoved, kControl_ActiveChanged, kControl_Drop, kControl_DragMoveBefore,
  kControl_MovedAt, kControl_XOffsetChanged, kControl_YOffsetChanged, kControl_ToggleAt, kControl_ClearCurrent,
  kControl_MakeCurrent, kControl_Select, kControl_ClearValue, kControl_LeaveDrag, kControl_ChangeValue,
  kControl_ChangeText, kControl_InsertRemove,
  kControl_EventCount
};

// The holder run times that build the arguments of member reads and event calls.
enum Control_Builder : uint8_t {
  kControl_NaturalBuilder,        // index and position arguments
  kControl_StringBuilder,         // key names and texts
  kControl_NaturalPairBuilder,    // (row, column)
  kControl_ConsumeBuilder,        // (control, key name)
  kControl_ChangeTextBuilder,     // ((control, index), text)
  kControl_ControlNaturalBuilder, // (control, index), also of the columns that take an index
  kControl_SplitterBuilder,       // ((control, natural), natural)
  kControl_SelectBuilder,         // (((control, natural), natural), natural)
  kControl_ContentAt2Builder,     // (control, (row, column))
  kControl_SortKeyBuilder,        // (control, row object)
  kControl_BuilderCount
};

struct Run_GuiHooks;

// Installs the checks of "Control" and its members, the control system
// functions and the GUI core's control seams; the GUI's hooks do it before loading.
void Control_InstallHooks();
void Control_UninstallHooks();
// Fills the control module's members of the run's hook table.
void Control_FillRunHooks(Run_GuiHooks& hooks);
// Whether the holder is the class bound as "Control" (until Control_Start forgets it).
bool Control_IsControl(Holder* holder);

void Control_Start();
void Control_StartInvokers();
void Control_Stop();
// Whether Control_Start has run (and Control_Stop not yet).
bool Control_IsStarted();

// The run time of a member; null for an unbound optional one.
ColumnRunTime* Control_Column(Control_ColumnMember member);
BagRunTime* Control_BagOf(Control_BagMember member);
HolderRunTime_Base* Control_BuilderOf(Control_Builder builder);
// The event's handle; null when the method is unbound or the invokers are not made yet.
const MethodRunTime_Handle* Control_Handle(Control_EventMember event);
// The holder run time of the class "Control".
HolderRunTime_Base* Control_ClassRunTime();
// The custom event type of the incomplete notice (registered by Control_Start).
int Control_IncompleteEventType();

// Plain evaluation of a member for an object, outside any read scope: no dependency.
Recno_Ref Control_Evaluate(Control_ColumnMember member, const Recno_Ref& object);
// Whether the drop event is bound to Control_DropBefore (row, position) rather than Control_DropSelectionBefore (row).
bool Control_HasDropBefore();
// Invokes the event's method with the argument (check on, not forced); an unbound method counts as consumed.
bool Control_Invoke(Control_EventMember event, const Recno_Ref& argument);
// Control_Invoke with the pair (control, n), made in a unit-of-work frame of its own.
bool Control_InvokeWithNatural(Control_EventMember event, const Recno_Ref& object, uint32_t n);
// Control_ChangeText with ((control, n), text), made in a unit-of-work frame of its own.
bool Control_InvokeChangeText(const Recno_Ref& object, uint32_t n, std::string_view text);
