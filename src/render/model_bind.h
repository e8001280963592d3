// render/model_bind.h - the interface classes "Row" and "Variant": member checks, run times, foundries, hooks.
//
// While the bytecode loads, the interface tables hand "Row", "Variant" and
// their members to the checks installed here, which stop the load on a
// wrong shape (usage error, kind 6, "render/model"). Model_Start turns the
// bound members into run times, keeps the holder run times that build their
// arguments, and makes the two foundries of the item models: "ROW" (rows,
// not timed) and "ITEM" (cells, timed). Model_StartInvokers gives every row
// event method its handle and event bit. The definitions are forgotten at
// the start: only run times are used afterwards. Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "runtime/methodrt.h"
#include "type/recno.h"

class Holder;
class ColumnRunTime;
class BagRunTime;
class HolderRunTime_Base;
class Visual_Foundry;
struct Run_GuiHooks;

// The column members; kRow_CanDrop is Row_CanDropBefore when bound, else Row_CanDropSelectionBefore.
enum Model_ColumnMember : uint8_t {
  kVariant_Type, kVariant_String, kVariant_Natural, kVariant_Bool, kVariant_Number, kRow_ValueAtFor,
  kRow_ChildrenCount, kRow_ChildAt, kRow_Selected, kRow_Draggable, kRow_CanDrop, kRow_DisplayAtFor,
  kRow_Expanded, kRow_SortKeyFor, kRow_Parent,
  kModel_ColumnCount
};
enum Model_BagMember : uint8_t { kRow_ExpandedChildren, kRow_Children, kModel_BagCount };
// The event methods; kRow_Drop is Row_DropBefore when bound, else Row_DropSelectionBefore.
enum Model_EventMember : uint8_t {
  kRow_Select, kRow_Select1, kRow_Select2, kRow_Drop, kRow_DragMoveBefore, kRow_SetExpanded, kRow_MakeCurrent,
  kRow_MakeCurrent1,
  kModel_EventCount
};

// Installs the checks of "Row", "Variant" and their members (before loading) and takes them away.
void Model_InstallHooks();
void Model_UninstallHooks();
// Fills the model module's members of the run's hook table.
void Model_FillRunHooks(Run_GuiHooks& hooks);

// Whether the holder is the class bound as "Row" or "Variant" (until Model_Start forgets them).
bool Model_IsRow(Holder* holder);
bool Model_IsVariant(Holder* holder);

void Model_Start();
void Model_StartInvokers();
// Not in the run's stop order (the foundries live to the end of the process); tests call it.
void Model_Stop();
bool Model_IsStarted();

bool Model_IsReading();
bool Model_IsUpToDate();
// Rows first; cells only in a pass where no row was dirty.
bool Model_ProcessDirty();
void Model_DetachAll();
void Model_ReattachAll();

// The run time of a member; null for an unbound optional one.
ColumnRunTime* Model_Column(Model_ColumnMember member);
BagRunTime* Model_BagOf(Model_BagMember member);
// Whether kRow_CanDrop and kRow_Drop take the column too (the "...Before" forms are bound).
bool Model_CanDropTakesColumn();
bool Model_DropTakesColumn();
bool Model_HasSelect1();
bool Model_HasSelect2();
bool Model_HasMakeCurrent1();
Visual_Foundry* Model_RowFoundry();
Visual_Foundry* Model_ItemFoundry();

// The argument of a column member: `first` paired with each natural in turn,
// nested to the left as the member's domain is (((first, a), b) ...).
Recno_Ref Model_ColumnArgument(Model_ColumnMember member, const Recno_Ref& first,
                               std::initializer_list<uint32_t> naturals);
// The cell object (row, column), and Row_DisplayAtFor's argument (cell, (width, height)).
Recno_Ref Model_CellObject(const Recno_Ref& row, uint32_t column);
Recno_Ref Model_DisplayArgument(const Recno_Ref& cell, uint32_t width, uint32_t height);
// The elements of the bag for the owner, in the bag's order.
std::vector<Recno_Ref> Model_Elements(BagRunTime* bag, const Recno_Ref& owner);
// A drop position or column as the application counts it: from 1, a negative one as 1000000 - n.
inline uint32_t Model_Counted(int32_t n) {
  return n >= 0 ? static_cast<uint32_t>(n) + 1 : static_cast<uint32_t>(1000000 - n);
}
// A value of kRow_CanDrop as a truth: Row_CanDropBefore may give any holder, where any value is true.
bool Model_IsTrue(Model_ColumnMember member, const Recno_Ref& value);
// (row, element) for Row_SortKeyFor; (row, flag) for Row_SetExpanded.
Recno_Ref Model_SortKeyArgument(const Recno_Ref& row, const Recno_Ref& element);
// Invokes the event's method with the row and the naturals (check on, not forced); unbound counts as consumed.
bool Model_Invoke(Model_EventMember event, const Recno_Ref& row, std::initializer_list<uint32_t> naturals);
bool Model_InvokeSetExpanded(const Recno_Ref& row, bool expanded);
