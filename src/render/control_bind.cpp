// render/control_bind.cpp - the "Control" member table, its shape checks, and the control module's start and stop.
#include "render/control_bind.h"

#include <QEvent>

#include <array>
#include <iterator>
#include <memory>

#include "error/errors.h"
#include "objects/column.h"
#include "objects/holder.h"
#include "objects/interface.h"
#include "objects/method.h"
#include "objects/runnable.h"
#include "main/run.h"
#include "render/control.h"
#include "render/control_drop.h"
#include "render/control_lineedit.h"
#include "render/control_system.h"
#include "render/gui.h"
#include "render/member_shape.h"
#include "render/window.h"
#include "runtime/bagrt.h"
#include "runtime/columnrt.h"
#include "runtime/sysseams.h"

namespace {

// In the order of Control_ColumnMember.
constexpr Shape_Member kColumns[] = {
    {"Control_XMinSize", "C", "N", false, true},
    {"Control_YMinSize", "C", "N", false, true},
    {"Control_XWeight", "C", "N", false, true},
    {"Control_YWeight", "C", "N", false, true},
    {"Control_Content", "C", "P", false, true},
    {"Control_Content2", "C", "C", false, true},
    {"Control_Label", "C", "S", false, true},
    {"Control_Help", "C", "S", false, true},
    {"Control_ToolTip", "C", "S", false, true},
    {"Control_Enabled", "C", "B", false, true},
    {"Control_Focusable", "C", "B", false, true},
    {"Control_CustomTab", "C", "B", false, true},
    {"Control_IsDefault", "C", "B", false, true},
    {"Control_Type", "C", "N", true, true},
    {"Control_Flags", "C", "N", true, true},
    {"Control_Style", "C", "S", false, true},
    {"Control_Font", "C", "S", false, false},
    {"Control_Shortcut", "C", "S", true, true},
    {"Control_Icon", "C", "S", false, false},
    {"Control_Count", "C", "N", false, true},
    {"Control_Count2", "C", "N", false, true},
    {"Control_Active", "C", "N", false, true},
    {"Control_CollapsibleAt", "(C,N)", "B", false, true},
    {"Control_IsHolidayAt", "(C,N)", "B", false, true},
    {"Control_MultiLineAt", "(C,N)", "B", false, true},
    {"Control_SizeHintAt", "(C,N)", "N", false, true},
    {"Control_HelpAt", "(C,N)", "S", false, true},
    {"Control_LabelAt", "(C,N)", "S", false, true},
    {"Control_ValueAt", "(C,N)", "S", false, false},
    {"Control_ContentAt", "(C,N)", "C", false, true},
    {"Control_PopUpEditorAt", "(C,N)", "W", false, true},
    {"Control_ContentAt2", "(C,(N,N))", "C", false, true},
    {"Control_Header", "C", "R", true, true},
    {"Control_Empty", "C", "R", true, true},
    {"Control_RowAt", "(C,N)", "R", false, true},
    {"Control_CanDropSelectionBefore", "(C,N)", "B", false, true},
    // Two further naturals nest as the drop event's parameters do.
    {"Control_CanDropBefore", "((C,N),N)", "*", false, false},
    {"Control_PositionAt", "(C,N)", "N", false, true},
    {"Control_CanReorderColumns", "C", "B", false, true},
    {"Control_Menu", "(C,N)", "M", false, true},
    {"Control_ShowHorizontalGrid", "C", "B", false, true},
    {"Control_ShowVerticalGrid", "C", "B", false, true},
    {"Control_CurrentRow", "C", "R", false, true},
    {"Control_CurrentColumn", "C", "N", false, true},
    {"Control_XOffset", "C", "N", false, true},
    {"Control_YOffset", "C", "N", false, true},
    {"Control_CanToggleAt", "(C,N)", "B", false, true},
    {"Control_CanEditAt", "(C,N)", "B", false, true},
    {"Control_ConsumesEnter", "C", "B", false, true},
    {"Control_ConsumesEscape", "C", "B", false, false},
    {"Control_IsSortKeyDescending", "C", "B", false, true},
    {"Control_SortKeyFor", "(C,R)", "R", false, true},
    {"Control_Selectable", "C", "B", false, true},
    {"Control_Master", "C", "C", true, true},
    {"Control_ScrollBarPolicy", "C", "N", false, true},
    {"Control_Value", "C", "V", false, true},
    {"Control_MaxColumns", "C", "N", false, true},
    {"Control_MaxRows", "C", "N", false, true},
};
// Control_Column and Control_Start index by the enum what this table names, so a row added here
// needs its enumerator at the same place. The assertion catches a difference in number only; two
// swapped rows would still compile and bind each other's run times.
static_assert(std::size(kColumns) == kControl_ColumnCount);

// In the order of Control_BagMember; the value is the element holder.
constexpr Shape_Member kBags[] = {
    {"Control_ExpandedRows", "C", "R", false, false},
    {"Control_Rows", "C", "R", false, false},
};
// Checks the number of rows, not their order, as for the columns.
static_assert(std::size(kBags) == kControl_BagCount);

// Every method bound under a name; Control_DropBefore follows its drop event's
// other binding, which is required only when Control_DropBefore is not bound.
constexpr Shape_Event kMethods[] = {
    {{"Control_Consume", "(C,S)", "", false, true}, 0x4},
    {{"Control_SplitterMoved", "((C,N),N)", "", false, true}, 0x400},
    {{"Control_ActiveChanged", "(C,N)", "", false, true}, 0x800},
    {{"Control_DropSelectionBefore", "(C,N)", "", false, true}, 0x4000},
    {{"Control_DragMoveBefore", "((C,N),N)", "", false, false}, 0x40000000},
    {{"Control_MovedAt", "((C,N),N)", "", false, true}, 0x10000},
    {{"Control_XOffsetChanged", "(C,N)", "", false, true}, 0x20000},
    {{"Control_YOffsetChanged", "(C,N)", "", false, true}, 0x40000},
    {{"Control_ToggleAt", "(C,N)", "", false, true}, 0x80000},
    {{"Control_ClearCurrent", "C", "", false, true}, 0x400000},
    {{"Control_MakeCurrent", "((C,N),N)", "", false, true}, 0x200000},
    {{"Control_Select", "(((C,N),N),N)", "", false, true}, 0x800000},
    {{"Control_ClearValue", "C", "", false, true}, 0x1000000},
    {{"Control_LeaveDrag", "C", "", false, false}, 0x40000000},
    {{"Control_ChangeValue", "(C,N)", "", false, true}, 0x2000000},
    {{"Control_ChangeText", "((C,N),S)", "", false, true}, 0x4000000},
    {{"Control_InsertRemove", "((C,N),N)", "", false, false}, 0x40000000},
    {{"Control_DropBefore", "((C,N),N)", "", false, false}, 0x4000},
};
// One row more than there are events: the drop event has two possible bindings but a single
// enumerator, so the second binding sits past the end of the enum.
static_assert(std::size(kMethods) == kControl_EventCount + 1);
// Equals the index of the last row, so Control_DropBefore must stay last and new events go in
// before it. Loops that stop at kControl_EventCount never reach this row by themselves.
constexpr size_t kDropBefore = kControl_EventCount;   // the extra row
// The enumerator kControl_Drop doubles as the row of the default binding,
// Control_DropSelectionBefore.
constexpr size_t kDropSelectionBefore = kControl_Drop;

// The module's state, one set per process (see Control_Start and Control_Stop).
struct State {
  // Compared by address only, in Control_IsControl.
  Holder* controlClass = nullptr;   // bound while loading, forgotten by Control_Start
  bool started = false;
  HolderRunTime_Base* classRunTime = nullptr;
  // Null where an optional member is unbound, and everywhere before Control_Start and after
  // Control_Stop.
  std::array<ColumnRunTime*, kControl_ColumnCount> columns{};
  std::array<BagRunTime*, kControl_BagCount> bags{};
  // Indexed by event, not by table row: the drop entry holds whichever of its two methods was
  // bound.
  std::array<MethodRunTime_Base*, kControl_EventCount> methods{};
  // Filled by Control_StartInvokers from the methods above. Each handle is allocated on its own,
  // so the pointer that Control_Handle gives out stays valid until Control_Stop.
  std::array<std::unique_ptr<MethodRunTime_Handle>, kControl_EventCount> handles{};
  // Set for unbound events too; it has an effect only once a handle is initialised with it.
  std::array<uint32_t, kControl_EventCount> bits{};
  std::array<HolderRunTime_Base*, kControl_BuilderCount> builders{};
  int incompleteEvent = 0;   // registered once per process: Qt cannot take a type back
  bool dropBefore = false;   // the drop event is Control_DropBefore
};
State state;

// Called by the interface tables when the class is bound; it refuses nothing and only remembers
// the holder for Control_IsControl.
void CheckHolder(Holder* holder) { state.controlClass = holder; }

// A constant expression because it is a template argument of Shape_Checks below.
constexpr Shape_Tables kTables = {kColumns, kBags, kMethods};

// Each fault stops the load at a line of its own.
void Refuse(Shape_Fault fault) {
  switch (fault) {
    // No fault, so the load goes on.
    case Shape_Fault::kNone: return;
    // __LINE__ is what tells the faults apart in the report, so the cases must not be merged or
    // moved into a shared helper: they would all name the same line.
    case Shape_Fault::kColumnArgument: Error_Raise(6, "render/control", __LINE__);
    case Shape_Fault::kColumnValue: Error_Raise(6, "render/control", __LINE__);
    case Shape_Fault::kColumnNotStatic: Error_Raise(6, "render/control", __LINE__);
    case Shape_Fault::kBagArgument: Error_Raise(6, "render/control", __LINE__);
    case Shape_Fault::kBagElement: Error_Raise(6, "render/control", __LINE__);
    case Shape_Fault::kMethodArgument: Error_Raise(6, "render/control", __LINE__);
  }
}
using Checks = Shape_Checks<kTables, Refuse>;

// Passes null through, so a builder whose holder is absent becomes a null entry instead of a call
// on null.
HolderRunTime_Base* HolderOf(Holder* holder) { return holder ? ColumnRunTime_HolderRunTime(holder) : nullptr; }

// The members the controls use without a test; the drop event's other binding only without Control_DropBefore.
Interface_Required RequiredMembers() {
  // Built at run time rather than kept as a constant list, because one entry depends on what the
  // bytecode has bound.
  Interface_Required required;
  for (const Shape_Member& member : kColumns)
    if (member.required) required.columns.push_back(member.name);
  // Stops before the extra row: Control_DropBefore is never demanded, it can only release its
  // counterpart from being required.
  for (size_t i = 0; i < kControl_EventCount; ++i) {
    const Shape_Member& member = kMethods[i].shape;
    // With Control_DropBefore bound, row 3 is skipped and a program may leave out
    // Control_DropSelectionBefore; without it, row 3 is required like the others.
    if (i == kDropSelectionBefore && Interface_Method(kMethods[kDropBefore].shape.name)) continue;
    if (member.required) required.methods.push_back(member.name);
  }
  return required;
}

}  // namespace

void Control_InstallHooks() {
  // Static because only its address is handed over, and it has to outlive this call.
  static const Interface_Checks checks = {CheckHolder, Checks::CheckColumn, Checks::CheckBag, Checks::CheckMethod};
  Interface_SetChecks("Control", &checks);
  Control_InstallSystemFunctions();
  // Static for the same reason as the checks.
  static const Gui_ControlHooks core = {Control_Focus, Control_ShowToolTip};
  Gui_SetControlHooks(&core);
  Control_InstallLineEditHooks();
}

void Control_UninstallHooks() {
  // Clears, one for one, the four seams that Control_InstallHooks fills; a seam added there needs
  // its reset here.
  Interface_SetChecks("Control", nullptr);
  SystemFunctions_InstallControls(nullptr);
  Gui_SetControlHooks(nullptr);
  Window_SetLineEditHooks(nullptr);
}

void Control_FillRunHooks(Run_GuiHooks& hooks) {
  // Writes only the control entries and leaves the rest of the table as the caller had it.
  hooks.controlStart = Control_Start;
  hooks.controlStartInvokers = Control_StartInvokers;
  hooks.controlDetachAll = Control_DetachAll;
  hooks.controlReattachAll = Control_ReattachAll;
  hooks.controlStop = Control_Stop;
  hooks.controlIsReading = Control_IsReading;
  hooks.controlIsUpToDate = Control_IsUpToDate;
  hooks.controlProcessDirty = Control_ProcessDirty;
  hooks.controlNotifyFocusChanged = Control_NotifyFocusChanged;
}

// The null test matters after Control_Start: the remembered class is null then, and a null holder
// would otherwise compare equal to it.
bool Control_IsControl(Holder* holder) { return holder && holder == state.controlClass; }

void Control_Start() {
  // Without the class the module stays off; with it, every required member must be there first.
  if (!Interface_RequireClass("Control", RequiredMembers(), "render/control", __LINE__)) return;

  // Only for methods marked required in kMethods, since the lookup is not tested for null.
  auto domain = [](const char* name) { return Interface_Method(name)->Domain(); };
  Holder* splitter = domain("Control_SplitterMoved");
  Holder* contentAt2 = Interface_Column("Control_ContentAt2")->Domain();
  // The builders are taken from the domains of bound members, so arguments are built with the very
  // holders the members expect. From ((C,N),N), Second gives the natural, First the pair (C,N),
  // and the whole the splitter argument.
  state.builders[kControl_NaturalBuilder] = HolderOf(splitter->Second());
  state.builders[kControl_StringBuilder] = HolderOf(domain("Control_Consume")->Second());
  // The domain is (C,(N,N)), so its second part is the pair of naturals.
  state.builders[kControl_NaturalPairBuilder] = HolderOf(contentAt2->Second());
  state.builders[kControl_ConsumeBuilder] = HolderOf(domain("Control_Consume"));
  state.builders[kControl_ChangeTextBuilder] = HolderOf(domain("Control_ChangeText"));
  state.builders[kControl_ControlNaturalBuilder] = HolderOf(splitter->First());
  state.builders[kControl_SplitterBuilder] = HolderOf(splitter);
  state.builders[kControl_SelectBuilder] = HolderOf(domain("Control_Select"));
  state.builders[kControl_ContentAt2Builder] = HolderOf(contentAt2);
  state.builders[kControl_SortKeyBuilder] = HolderOf(Interface_Column("Control_SortKeyFor")->Domain());

  // An optional member that is not bound keeps its null entry, which readers must test for.
  for (size_t i = 0; i < kControl_ColumnCount; ++i)
    if (Column* column = Interface_Column(kColumns[i].name)) state.columns[i] = ColumnRunTime_Of(column, {});
  for (size_t i = 0; i < kControl_BagCount; ++i)
    if (Bag* bag = Interface_Bag(kBags[i].name)) state.bags[i] = Runnable<BagRunTime>::GetRunTime(bag, {});
  for (size_t i = 0; i < kControl_EventCount; ++i) {
    // Picks the table row for the event. For i = 3, the drop event, with Control_DropBefore bound,
    // the row is 17; in every other case it is i itself.
    size_t row = i == kDropSelectionBefore && Interface_Method(kMethods[kDropBefore].shape.name) ? kDropBefore : i;
    // Taken from the chosen row, as the name is; both drop rows carry 0x4000, so the bit does not
    // depend on the binding.
    state.bits[i] = kMethods[row].bit;
    if (Method* method = Interface_Method(kMethods[row].shape.name))
      state.methods[i] = Runnable<MethodRunTime>::GetRunTime(method, {});
  }

  // Callers need this to shape the drop argument: ((C,N),N) for Control_DropBefore, (C,N) for the
  // other.
  state.dropBefore = Interface_Method(kMethods[kDropBefore].shape.name) != nullptr;
  state.classRunTime = HolderOf(Interface_Holder("Control"));
  Control_CreateFoundry(state.classRunTime);
  // From here on Control_IsControl answers false for every holder.
  state.controlClass = nullptr;
  // Zero means not registered yet; a second start in the same process finds the number that
  // Control_Stop carried over.
  if (!state.incompleteEvent) state.incompleteEvent = QEvent::registerEventType();
  state.started = true;
}

void Control_StartInvokers() {
  // Until this has run, Control_Invoke finds no handles and reports every event as consumed
  // without calling anything.
  for (size_t i = 0; i < kControl_EventCount; ++i) {
    if (!state.methods[i]) continue;
    state.handles[i] = std::make_unique<MethodRunTime_Handle>();
    state.handles[i]->Init(state.methods[i], state.bits[i]);
  }
}

void Control_Stop() {
  Control_RemoveDropFolders();
  // The handles were initialised from the method run times, so they go before the state that lists
  // those is reset.
  for (auto& handle : state.handles) handle.reset();
  Control_DeleteFoundry();
  // Saved across the reset; losing it would make each restart use up another of Qt's limited
  // custom event types.
  int incompleteEvent = state.incompleteEvent;
  state = State{};
  state.incompleteEvent = incompleteEvent;
}

bool Control_IsStarted() { return state.started; }
bool Control_HasDropBefore() { return state.dropBefore; }

// Like the accessors below, it does not check the index: the kControl_...Count enumerators must
// not be passed.
ColumnRunTime* Control_Column(Control_ColumnMember member) { return state.columns[member]; }
BagRunTime* Control_BagOf(Control_BagMember member) { return state.bags[member]; }
HolderRunTime_Base* Control_BuilderOf(Control_Builder builder) { return state.builders[builder]; }
const MethodRunTime_Handle* Control_Handle(Control_EventMember event) { return state.handles[event].get(); }
HolderRunTime_Base* Control_ClassRunTime() { return state.classRunTime; }
int Control_IncompleteEventType() { return state.incompleteEvent; }

Recno_Ref Control_Evaluate(Control_ColumnMember member, const Recno_Ref& object) {
  ColumnRunTime* column = state.columns[member];
  // An unbound optional member and a null object both give null, so a caller cannot tell them from
  // a null value by the result.
  if (!column || !object) return nullptr;
  int32_t level = 0;   // settable columns answer only with their state
  return column->GetValueState(object, nullptr, level);
}

bool Control_Invoke(Control_EventMember event, const Recno_Ref& argument) {
  const MethodRunTime_Handle* handle = state.handles[event].get();
  // Also the case before Control_StartInvokers and after Control_Stop, not only for an unbound
  // method.
  if (!handle) return true;
  return MethodRunTime::Invoke(*handle, argument, true);
}

bool Control_InvokeWithNatural(Control_EventMember event, const Recno_Ref& object, uint32_t n) {
  // Opened before the natural and the pair are made, so both belong to this frame, which ends
  // after the invocation has returned.
  AutoUnlocker frame;
  Recno_Ref natural = Control_BuilderOf(kControl_NaturalBuilder)->MakeNatural(n);
  // Fits events whose domain is (C,N): for n = 3 the method receives (object, 3). Events with
  // deeper arguments need their own builders.
  return Control_Invoke(event, Control_BuilderOf(kControl_ControlNaturalBuilder)->MakePair(object, natural));
}

bool Control_InvokeChangeText(const Recno_Ref& object, uint32_t n, std::string_view text) {
  AutoUnlocker frame;
  // Built from the inside out: for n = 2 and the text "ab" first (object, 2), then the string,
  // then ((object, 2), "ab").
  Recno_Ref at = Control_BuilderOf(kControl_ControlNaturalBuilder)
                     ->MakePair(object, Control_BuilderOf(kControl_NaturalBuilder)->MakeNatural(n));
  // The length is passed along, so the text needs no terminating zero; it is narrowed to 32 bits.
  Recno_Ref value = Control_BuilderOf(kControl_StringBuilder)
                        ->MakeString(String::FromBytes(text.data(), static_cast<uint32_t>(text.size())));
  return Control_Invoke(kControl_ChangeText, Control_BuilderOf(kControl_ChangeTextBuilder)->MakePair(at, value));
}
