// render/model_bind.cpp - the "Row" and "Variant" member tables, their checks, and the model module's start.
#include "render/model_bind.h"

#include <array>
#include <iterator>
#include <memory>
#include <string_view>

#include "error/errors.h"
#include "main/run.h"
#include "objects/bags.h"
#include "objects/column.h"
#include "objects/holder.h"
#include "objects/interface.h"
#include "objects/method.h"
#include "objects/runnable.h"
#include "render/member_shape.h"
#include "render/model.h"
#include "render/visual.h"
#include "runtime/bagrt.h"
#include "runtime/columnrt.h"

namespace {

// In the order of Model_ColumnMember; Row_CanDropBefore is the extra last row.
constexpr Shape_Member kColumns[] = {
    {"Variant_Type", "V", "N", true, true},
    {"Variant_String", "V", "S", true, true},
    {"Variant_Natural", "V", "N", true, true},
    {"Variant_Bool", "V", "B", true, true},
    {"Variant_Number", "V", "U", true, true},
    {"Row_ValueAtFor", "((R,N),N)", "V", false, true},
    {"Row_ChildrenCount", "R", "N", false, true},
    {"Row_ChildAt", "(R,N)", "R", false, true},
    {"Row_Selected", "R", "B", false, true},
    {"Row_Draggable", "R", "B", false, true},
    {"Row_CanDropSelectionBefore", "(R,N)", "B", false, true},
    {"Row_DisplayAtFor", "((R,N),(N,N))", "P", false, true},
    {"Row_Expanded", "R", "B", false, true},
    {"Row_SortKeyFor", "(R,R)", "R", false, true},
    {"Row_Parent", "R", "R", false, false},
    {"Row_CanDropBefore", "((R,N),N)", "*", false, false},
};
// The table is one row longer than the enum. This counts rows but can't see their order, so a new
// member must go at the same position in both, ahead of the extra last row.
static_assert(std::size(kColumns) == kModel_ColumnCount + 1);
// Index 15: a valid row of kColumns, but outside the state arrays, which hold 15 entries. Use it
// to look up names, not to index state.columns.
constexpr size_t kCanDropBefore = kModel_ColumnCount;

constexpr Shape_Member kBags[] = {
    {"Row_ExpandedChildren", "R", "R", false, false},
    {"Row_Children", "R", "R", false, false},
};
static_assert(std::size(kBags) == kModel_BagCount);

// In the order of Model_EventMember; Row_DropBefore is the extra last row.
constexpr Shape_Event kMethods[] = {
    {{"Row_Select", "(((R,N),N),N)", "", false, true}, 0x1000},
    {{"Row_Select1", "(R,N)", "", false, false}, 0x1000},
    {{"Row_Select2", "R", "", false, false}, 0x1000},
    {{"Row_DropSelectionBefore", "(R,N)", "", false, true}, 0x2000},
    {{"Row_DragMoveBefore", "((R,N),N)", "", false, false}, 0x20000000},
    {{"Row_SetExpanded", "(R,B)", "", false, true}, 0x8000},
    {{"Row_MakeCurrent", "((R,N),N)", "", false, true}, 0x100000},
    {{"Row_MakeCurrent1", "(R,N)", "", false, false}, 0x100000},
    {{"Row_DropBefore", "((R,N),N)", "", false, false}, 0x2000},
};
static_assert(std::size(kMethods) == kModel_EventCount + 1);
// As with the columns, this is a table row and not a slot: the method found there is stored under
// kRow_Drop.
constexpr size_t kDropBefore = kModel_EventCount;

// The holder run times of a domain nested to the left: [0] the whole, [1] its first part, [2] that one's first.
using Levels = std::array<HolderRunTime_Base*, 3>;

// Everything the module keeps between calls. Model_Start fills it, Model_StartInvokers adds the
// handles and Model_Stop replaces it whole. The arrays are indexed by the enums of the header; a
// null entry stands for an unbound member, and null foundries mean an application without rows.
struct State {
  Holder* rowClass = nullptr;       // bound while loading, forgotten by Model_Start
  Holder* variantClass = nullptr;
  bool started = false;
  bool canDropColumn = false;
  bool dropColumn = false;
  bool canDropBool = true;          // the value holder of the bound kRow_CanDrop is Bool
  std::array<ColumnRunTime*, kModel_ColumnCount> columns{};
  // For the domain ((R,N),N) the entries are the run times of ((R,N),N), (R,N) and R, so a nested
  // argument can be built from the inside out.
  std::array<Levels, kModel_ColumnCount> columnDomains{};
  std::array<BagRunTime*, kModel_BagCount> bags{};
  std::array<MethodRunTime_Base*, kModel_EventCount> methods{};
  std::array<Levels, kModel_EventCount> methodDomains{};
  std::array<std::unique_ptr<MethodRunTime_Handle>, kModel_EventCount> handles{};
  std::array<uint32_t, kModel_EventCount> bits{};
  HolderRunTime_Base* natural = nullptr;
  HolderRunTime_Base* boolean = nullptr;
  HolderRunTime_Base* sizePair = nullptr;   // (width, height) of Row_DisplayAtFor
  std::unique_ptr<Visual_Foundry> rows;
  std::unique_ptr<Visual_Foundry> items;
};
// Shared by all functions below without a lock, which is why they belong to the main thread.
State state;

void CheckRow(Holder* holder) { state.rowClass = holder; }
void CheckVariant(Holder* holder) { state.variantClass = holder; }

constexpr Shape_Tables kTables = {kColumns, kBags, kMethods};

// Each fault stops the load at a line of its own.
void Refuse(Shape_Fault fault) {
  switch (fault) {
    case Shape_Fault::kNone: return;
    case Shape_Fault::kColumnArgument: Error_Raise(6, "render/model", __LINE__);
    case Shape_Fault::kColumnValue: Error_Raise(6, "render/model", __LINE__);
    case Shape_Fault::kColumnNotStatic: Error_Raise(6, "render/model", __LINE__);
    case Shape_Fault::kBagArgument: Error_Raise(6, "render/model", __LINE__);
    case Shape_Fault::kBagElement: Error_Raise(6, "render/model", __LINE__);
    case Shape_Fault::kMethodArgument: Error_Raise(6, "render/model", __LINE__);
  }
}
using Checks = Shape_Checks<kTables, Refuse>;

// Passes null through, so a missing holder becomes a null level instead of a call on nothing.
HolderRunTime_Base* HolderOf(Holder* holder) { return holder ? ColumnRunTime_HolderRunTime(holder) : nullptr; }

// Follows the first parts of a domain until a holder that is no pair, or until three levels are
// filled; the rest stay null. (((R,N),N),N), the deepest domain in the tables, fills them with its
// three pairs, while a plain R fills only [0].
Levels LevelsOf(Holder* domain) {
  Levels levels{};
  for (size_t i = 0; i < levels.size() && domain; ++i) {
    levels[i] = HolderOf(domain);
    domain = domain->IsBuild() ? domain->First() : nullptr;
  }
  return levels;
}

// The member table's row of a slot: the "...Before" form when it is bound.
size_t ColumnRow(size_t i) {
  // If both forms are bound, the "...Before" form wins. The answer comes from the interface tables
  // on each call, so it is meant for the start, while the definitions are still in use.
  return i == kRow_CanDrop && Interface_Column(kColumns[kCanDropBefore].name) ? kCanDropBefore : i;
}
size_t MethodRow(size_t i) {
  return i == kRow_Drop && Interface_Method(kMethods[kDropBefore].shape.name) ? kDropBefore : i;
}

// The members used without a test; the drop forms' other binding only without its "...Before" form.
Interface_Required RequiredRowMembers() {
  Interface_Required required;
  // Starts behind the Variant columns and ends before the extra row, so Row_CanDropBefore is never
  // demanded itself. When it is bound, ColumnRow(10) gives 15, and Row_CanDropSelectionBefore
  // drops out of the list.
  for (size_t i = kRow_ValueAtFor; i < kModel_ColumnCount; ++i)
    if (kColumns[i].required && ColumnRow(i) == i) required.columns.push_back(kColumns[i].name);
  for (size_t i = 0; i < kModel_EventCount; ++i)
    if (kMethods[i].shape.required && MethodRow(i) == i) required.methods.push_back(kMethods[i].shape.name);
  return required;
}
bool AnyRowMember() {
  // Runs over the whole table, extra row included: an application that binds nothing but
  // Row_CanDropBefore still counts as having rows, and is then held to the required members.
  for (size_t i = kRow_ValueAtFor; i < std::size(kColumns); ++i)
    if (Interface_Column(kColumns[i].name)) return true;
  for (const Shape_Member& bag : kBags)
    if (Interface_Bag(bag.name)) return true;
  for (const Shape_Event& event : kMethods)
    if (Interface_Method(event.shape.name)) return true;
  return false;
}

Interface_Required RequiredVariantMembers() {
  Interface_Required required;
  for (size_t i = kVariant_Type; i < kRow_ValueAtFor; ++i) required.columns.push_back(kColumns[i].name);
  return required;
}

// Pairs from the innermost level outwards. For Row_ValueAtFor with row r and the naturals 3 and 2,
// level 2 uses levels[1] to make (r,3), then level 1 uses levels[0] to make ((r,3),2). With no
// naturals the value comes back unchanged.
Recno_Ref Nest(const Levels& levels, Recno_Ref value, std::initializer_list<uint32_t> naturals) {
  size_t level = naturals.size();
  for (uint32_t n : naturals) {
    HolderRunTime_Base* pair = level > 0 && level <= levels.size() ? levels[level - 1] : nullptr;
    // Raised for an unbound member, whose levels are all null, and for more than three naturals.
    if (!pair) Error_Raise(7, "render/model", __LINE__);
    value = pair->MakePair(value, state.natural->MakeNatural(n));
    --level;
  }
  return value;
}

}  // namespace

void Model_InstallHooks() {
  // Static, because the interface tables are given only the address. Variant has columns alone,
  // hence its two null checks.
  static const Interface_Checks row = {CheckRow, Checks::CheckColumn, Checks::CheckBag, Checks::CheckMethod};
  static const Interface_Checks variant = {CheckVariant, Checks::CheckColumn, nullptr, nullptr};
  Interface_SetChecks("Row", &row);
  Interface_SetChecks("Variant", &variant);
}

void Model_UninstallHooks() {
  Interface_SetChecks("Row", nullptr);
  Interface_SetChecks("Variant", nullptr);
}

void Model_FillRunHooks(Run_GuiHooks& hooks) {
  hooks.modelStart = Model_Start;
  hooks.modelStartInvokers = Model_StartInvokers;
  hooks.modelDetachAll = Model_DetachAll;
  hooks.modelReattachAll = Model_ReattachAll;
  hooks.modelIsReading = Model_IsReading;
  hooks.modelIsUpToDate = Model_IsUpToDate;
  hooks.modelProcessDirty = Model_ProcessDirty;
}

// The null test matters: before a class is bound, and again after the start, rowClass is null, and
// a null holder would otherwise compare equal to it.
bool Model_IsRow(Holder* holder) { return holder && holder == state.rowClass; }
bool Model_IsVariant(Holder* holder) { return holder && holder == state.variantClass; }

// Runs once the bindings are known and before Model_StartInvokers, which needs the methods stored
// here. It decides whether there are rows, resolves each slot to the form that is bound, and keeps
// the run times so that later calls need no definitions.
void Model_Start() {
  // Rows show Variants, so with rows every Variant member is required; without rows the Variant members
  // that are bound serve the input controls (an unbound one reads as null).
  // A "Row" without a single member is an application without lists (the bundled sample is one): no rows.
  bool rows = AnyRowMember() && Interface_RequireClass("Row", RequiredRowMembers(), "render/model", __LINE__);
  if (rows) Interface_RequireClass("Variant", RequiredVariantMembers(), "render/model", __LINE__);
  // With neither rows nor Variant there is nothing to set up, and Model_IsStarted stays false.
  if (!rows && !Interface_Holder("Variant")) return;
  for (size_t i = 0; i < kModel_ColumnCount; ++i) {
    // The Variant members come first in the enum, so stopping here leaves just those bound.
    if (!rows && i >= kRow_ValueAtFor) break;
    if (Column* column = Interface_Column(kColumns[ColumnRow(i)].name)) {
      state.columns[i] = ColumnRunTime_Of(column, {});
      state.columnDomains[i] = LevelsOf(column->Domain());
    }
  }
  if (rows) {
    // Both choices are kept because they change the argument: the "...Before" forms take ((row,
    // position), column), the others (row, position).
    state.canDropColumn = ColumnRow(kRow_CanDrop) == kCanDropBefore;
    state.dropColumn = MethodRow(kRow_Drop) == kDropBefore;
    // Row_CanDropBefore may have any value holder, so whether its value can be read as a Bool must
    // be settled here. One of the two forms is bound at this point, since the other is required
    // when this one is missing.
    state.canDropBool = Interface_Column(kColumns[ColumnRow(kRow_CanDrop)].name)->ValueHolder()->IsBool();
    Holder* childAt = Interface_Column("Row_ChildAt")->Domain();
    // The holders for naturals, booleans and sizes are taken from the domains of required members:
    // N from (R,N), B from (R,B), and (N,N) from ((R,N),(N,N)).
    state.natural = HolderOf(childAt->Second());
    state.boolean = HolderOf(Interface_Method("Row_SetExpanded")->Domain()->Second());
    state.sizePair = HolderOf(Interface_Column("Row_DisplayAtFor")->Domain()->Second());
    for (size_t i = 0; i < kModel_BagCount; ++i)
      if (Bag* bag = Interface_Bag(kBags[i].name)) state.bags[i] = Runnable<BagRunTime>::GetRunTime(bag, {});
    for (size_t i = 0; i < kModel_EventCount; ++i) {
      size_t row = MethodRow(i);
      // Set for unbound methods as well; Model_StartInvokers uses it only where a method exists.
      state.bits[i] = kMethods[row].bit;
      if (Method* method = Interface_Method(kMethods[row].shape.name)) {
        state.methods[i] = Runnable<MethodRunTime>::GetRunTime(method, {});
        state.methodDomains[i] = LevelsOf(method->Domain());
      }
    }
    // Level 1 of ((R,N),N) is (R,N), the same holder Model_CellObject builds its pairs with.
    state.items = std::make_unique<Visual_Foundry>("ITEM", state.columnDomains[kRow_ValueAtFor][1], true);
    state.rows = std::make_unique<Visual_Foundry>("ROW", HolderOf(Interface_Holder("Row")), false);
  }
  // From here on Model_IsRow and Model_IsVariant answer false.
  state.rowClass = nullptr;
  state.variantClass = nullptr;
  state.started = true;
}

void Model_StartInvokers() {
  for (size_t i = 0; i < kModel_EventCount; ++i) {
    // An unbound method keeps a null handle, which the Model_Has... tests and the invoking
    // functions rely on.
    if (!state.methods[i]) continue;
    state.handles[i] = std::make_unique<MethodRunTime_Handle>();
    state.handles[i]->Init(state.methods[i], state.bits[i]);
  }
}

// Drops the handles first, then detaches the foundries that are still attached, cells before rows,
// and only then destroys them by resetting the state.
void Model_Stop() {
  for (auto& handle : state.handles) handle.reset();
  for (Visual_Foundry* foundry : {state.items.get(), state.rows.get()})
    if (foundry && !foundry->IsDetached()) foundry->Detach();
  state = State{};
}

bool Model_IsStarted() { return state.started; }

bool Model_IsReading() {
  return (state.rows && state.rows->IsReading()) || (state.items && state.items->IsReading());
}
// A missing foundry counts as up to date, so an application without rows never holds up the run.
bool Model_IsUpToDate() {
  return (!state.rows || state.rows->IsUpToDate()) && (!state.items || state.items->IsUpToDate());
}
bool Model_ProcessDirty() {
  if (!state.rows) return false;
  if (state.rows->ProcessDirty()) return true;
  // The cell foundry needs no test of its own: Model_Start makes both or neither.
  return state.items->ProcessDirty();
}
void Model_DetachAll() {
  // The row foundry's state stands for both, as they are detached and reattached together. A
  // second call does nothing.
  if (!state.rows || state.rows->IsDetached()) return;
  // The models' roots go before the foundries are detached, then cells before rows;
  // Model_ReattachAll brings the rows back first.
  Model::ReleaseAllRoots();
  state.items->Detach();
  state.rows->Detach();
}
void Model_ReattachAll() {
  if (!state.rows || !state.rows->IsDetached()) return;
  state.rows->Reattach();
  state.items->Reattach();
}

ColumnRunTime* Model_Column(Model_ColumnMember member) { return state.columns[member]; }
BagRunTime* Model_BagOf(Model_BagMember member) { return state.bags[member]; }
bool Model_CanDropTakesColumn() { return state.canDropColumn; }
bool Model_DropTakesColumn() { return state.dropColumn; }
// Looks at the handle and not the method, so it is false until Model_StartInvokers has run.
bool Model_HasSelect1() { return state.handles[kRow_Select1] != nullptr; }
bool Model_HasSelect2() { return state.handles[kRow_Select2] != nullptr; }
bool Model_HasMakeCurrent1() { return state.handles[kRow_MakeCurrent1] != nullptr; }
Visual_Foundry* Model_RowFoundry() { return state.rows.get(); }
Visual_Foundry* Model_ItemFoundry() { return state.items.get(); }

// The number of naturals must fit the bound form: kRow_CanDrop takes two when
// Model_CanDropTakesColumn is true, else one.
Recno_Ref Model_ColumnArgument(Model_ColumnMember member, const Recno_Ref& first,
                               std::initializer_list<uint32_t> naturals) {
  return Nest(state.columnDomains[member], first, naturals);
}
Recno_Ref Model_CellObject(const Recno_Ref& row, uint32_t column) {
  return state.columnDomains[kRow_ValueAtFor][1]->MakePair(row, state.natural->MakeNatural(column));
}
Recno_Ref Model_DisplayArgument(const Recno_Ref& cell, uint32_t width, uint32_t height) {
  // The size is a pair of its own on the right side, which Nest can't build, so both pairs are
  // made by hand.
  Recno_Ref size = state.sizePair->MakePair(state.natural->MakeNatural(width), state.natural->MakeNatural(height));
  return state.columnDomains[kRow_DisplayAtFor][0]->MakePair(cell, size);
}
std::vector<Recno_Ref> Model_Elements(BagRunTime* bag, const Recno_Ref& owner) {
  std::vector<Recno_Ref> elements;
  // The first step returns the first element together with the cursor for the rest; a null element
  // means an empty bag.
  BagRunTime_Triple first = bag->NewCursor(owner, nullptr);
  Recno_Ref item = first.item;
  while (item) {
    elements.push_back(item);
    // Without a cursor the first element is the only one.
    if (!first.cursor) break;
    // This local hides the module's state inside the loop, and is set afresh for each step.
    int32_t state = 1;
    item = first.cursor->Next(nullptr, state);
  }
  return elements;
}

bool Model_IsTrue(Model_ColumnMember member, const Recno_Ref& value) {
  if (!value) return false;
  // When the bound drop test gives something other than a Bool, having a value at all is the yes;
  // BoolValue is used in the other cases.
  return member == kRow_CanDrop && !state.canDropBool ? true : value->BoolValue();
}
Recno_Ref Model_SortKeyArgument(const Recno_Ref& row, const Recno_Ref& element) {
  return state.columnDomains[kRow_SortKeyFor][0]->MakePair(row, element);
}

// The naturals must match the bound form here too: kRow_Drop takes position and column when
// Model_DropTakesColumn is true, else the position alone.
bool Model_Invoke(Model_EventMember event, const Recno_Ref& row, std::initializer_list<uint32_t> naturals) {
  const MethodRunTime_Handle* handle = state.handles[event].get();
  if (!handle) return true;
  return MethodRunTime::Invoke(*handle, Nest(state.methodDomains[event], row, naturals), true);
}
bool Model_InvokeSetExpanded(const Recno_Ref& row, bool expanded) {
  const MethodRunTime_Handle* handle = state.handles[kRow_SetExpanded].get();
  if (!handle) return true;
  // The second part is a boolean, so the pair is made here instead of by Nest, which adds only
  // naturals.
  Recno_Ref argument = state.methodDomains[kRow_SetExpanded][0]->MakePair(row, state.boolean->MakeBool(expanded));
  return MethodRunTime::Invoke(*handle, argument, true);
}
