// objects/column.cpp - column defaults, context keys and the operand walks.
#include "objects/column.h"

#include <algorithm>

#include "objects/holder.h"
#include "platform/setup.h"

namespace {

// Chooses the run time a column gets for a list of arguments and walks operand graphs that may
// hold cycles. The choice tests for a parameter, then for one still to bind, and takes the plain
// form last. Pooling query and factories arrive through setters, which must run before the results
// that depend on them are wanted.
bool NonePooled(const Column*) { return false; }

// Until a query is set no column counts as pooled, and a Context computed by then would keep its
// empty set for good.
Shareable_PooledItemQuery pooledItemQuery = NonePooled;
Column_RunTimeFactory factories[kColumnRunTime_KindCount] = {};   // filled in by the run-time layer

bool Contains(const Object_Context& arguments, const Object* object) {
  return std::find(arguments.begin(), arguments.end(), object) != arguments.end();
}

}  // namespace

// Runs as part of every concrete kind's destruction.
Column::~Column() {}

bool Column::IsFixedA() { return Domain()->IsGlobal(); }
bool Column::IsFixedB() { return Domain()->IsGlobal(); }
bool Column::IsFixedC() { return Domain()->IsGlobal(); }
bool Column::IsInjective() { return Domain()->IsGlobal(); }
bool Column::KeepsOrder() { return Domain()->IsGlobal(); }
bool Column::IsSeekable() { return Domain()->IsGlobal(); }

const Column_List& Column::SharedList() {
  static const Column_List empty;
  return empty;
}

ColumnRunTime* Column::NewRunTimeFor(const Object_Context& arguments) {
  if (Contains(arguments, this)) return Column_MakeRunTime(*this, kColumnRunTime_Parameter, arguments);
  // From bytecode 13 on the compiler binds parameters itself.
  if (Setup_GetByteCodeVersion() <= 12 && Column_FindFreeParameter(this, arguments))
    return Column_MakeRunTime(*this, kColumnRunTime_Binding, arguments);
  return NewRunTimeWith(arguments);
}

ColumnRunTime* Column::NewRunTimeWith(const Object_Context& arguments) {
  if (arguments.empty()) return NewRunTime(arguments);
  Error_Raise(7, "objects/column", 170);
}

Object_Context Column::Context(const Object_Context& arguments) {
  if (arguments.empty()) return Object_Context();
  if (!contextComputed_) {
    // Once: the pooling is over before the first run time is asked for, so
    // the parameters a column reaches never change afterwards.
    Column_Set closure;
    Column_AddOperandClosure(this, closure);
    for (Column* reached : closure)
      if (Shareable_IsPooledItem(reached)) contextSet_.push_back(reached);
    contextComputed_ = true;
  }
  size_t first = arguments.size();
  if (!contextSet_.empty()) {
    while (first > 0) {
      Object* argument = arguments[first - 1];
      Column* parameter = argument ? argument->AsColumn() : nullptr;
      // The binary search needs contextSet_ in ascending pointer order, which it takes over from
      // the iteration of the closure. A null or non-column argument is never found and ends the
      // walk. With b and c in the set, arguments a, b, c give b, c.
      if (!std::binary_search(contextSet_.begin(), contextSet_.end(), parameter, std::less<Column*>())) break;
      --first;
    }
  }
  return Object_Context(arguments.begin() + static_cast<ptrdiff_t>(first), arguments.end());
}

// The starting column joins the set too, so a pooled column belongs to its own context.
void Column_AddOperandClosure(Column* column, Column_Set& set) {
  // Only a column new to the set is walked: a cycle ends at its first repeat.
  if (set.insert(column).second) column->CollectOperands(set);
}

void Column_FindBoundary(Column* column, const Column_Set& stop, Column_Set& result) {
  // The flag marks the current path, not all columns seen: it breaks cycles, yet a column reached
  // by two paths is walked twice.
  if (column->visiting_) return;
  column->visiting_ = true;
  if (stop.count(column)) {
    result.insert(column);
  } else {
    column->CollectBoundary(stop, result);
  }
  column->visiting_ = false;
}

bool Shareable_IsPooledItem(const Column* column) { return pooledItemQuery(column); }

void Shareable_SetPooledItemQuery(Shareable_PooledItemQuery query) {
  pooledItemQuery = query ? query : NonePooled;
}

// Picks the first unbound shared column that reaches no other unbound one, so inner parameters
// bind first. If shared holds p and q and p reaches q, no arguments give q, then q gives p, then
// both give null. Two that reach each other also give null.
Column* Column_FindFreeParameter(Column* column, const Object_Context& arguments) {
  const Column_List& shared = column->SharedList();
  for (Column* candidate : shared) {
    if (Contains(arguments, candidate)) continue;
    Column_Set closure;
    Column_AddOperandClosure(candidate, closure);
    bool needsAnother = false;
    for (Column* reached : closure) {
      if (reached != candidate && !Contains(arguments, reached) &&
          std::find(shared.begin(), shared.end(), reached) != shared.end()) {
        needsAnother = true;
        break;
      }
    }
    if (!needsAnother) return candidate;
  }
  return nullptr;
}

Object_Context Column_ExtendContext(Column* column, const Object_Context& arguments) {
  Object_Context extended(arguments);
  // With no free parameter this appends null, so the result is one entry longer in either case.
  extended.push_back(Column_FindFreeParameter(column, arguments));
  return extended;
}

void Column_SetRunTimeFactory(uint32_t kind, Column_RunTimeFactory factory) {
  if (kind >= kColumnRunTime_KindCount) Error_Raise(7, "objects/column", 118);
  // A null factory unregisters the kind, and Column_MakeRunTime then raises for it.
  factories[kind] = factory;
}

ColumnRunTime* Column_MakeRunTime(Column& column, uint32_t kind, const Object_Context& key) {
  // The run-time layer has not registered this kind (or not yet started).
  if (kind >= kColumnRunTime_KindCount || !factories[kind]) Error_Raise(7, "objects/column", 124);
  return factories[kind](column, key);
}
