// objects/branchco.cpp - the answers of the branching and comparison columns from their operands.
#include "objects/branchco.h"

#include <utility>

// Answers questions about the branching and comparison columns (domain, value holder, nullness,
// staticness, cost) by asking their operand columns, and makes run times through
// Column_MakeRunTime under the column's own kind. CollectOperands gathers the full closure of the
// operands, while the conditional and else columns let CollectBoundary follow just the operand
// read first. The Items functions join the two walks: they close over one side, then search the
// other for the topmost columns in that closure.
ConditionalColumn::ConditionalColumn(Column* condition, Column* then, Column* otherwise, std::string_view name)
    : Column(name), condition_(condition), then_(then), else_(otherwise) {}

Holder* ConditionalColumn::Domain() { return condition_->Domain(); }
Holder* ConditionalColumn::ValueHolder() { return then_->ValueHolder(); }
// All three must agree: a null condition gives null, and either branch may supply the value.
bool ConditionalColumn::NeverNull() { return condition_->NeverNull() && then_->NeverNull() && else_->NeverNull(); }

bool ConditionalColumn::IsStatic() {
  // The first call fixes the answer as 0 or 1, so it must come after the operands are final; a
  // later change in them would go unseen.
  if (staticCache_ < 0) staticCache_ = condition_->IsStatic() && then_->IsStatic() && else_->IsStatic();
  return staticCache_ != 0;
}

// A static condition always picks the same branch; two static branches cost nothing to read.
bool ConditionalColumn::IsCheap() { return condition_->IsStatic() || (then_->IsStatic() && else_->IsStatic()); }

void ConditionalColumn::CollectOperands(Column_Set& set) {
  Column_AddOperandClosure(condition_, set);
  Column_AddOperandClosure(then_, set);
  Column_AddOperandClosure(else_, set);
}

// The branches are left out because a record reads just one of them; only the condition is read
// whichever way it goes.
void ConditionalColumn::CollectBoundary(const Column_Set& stop, Column_Set& result) {
  Column_FindBoundary(condition_, stop, result);
}

ColumnRunTime* ConditionalColumn::NewRunTimeWith(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Conditional, arguments);
}

// Both branch closures go into one set, so sharing with a single branch is enough. If the
// condition reads x and y, then_ reads x and else_ reads y, both are items.
Column_Set ConditionalColumn::Items() {
  Column_Set branches;
  Column_AddOperandClosure(then_, branches);
  Column_AddOperandClosure(else_, branches);
  return Shareable_ItemsBetween(condition_, branches);
}

TwoSidedColumn::TwoSidedColumn(Column* first, Column* second, std::string_view name)
    : Column(name), first_(first), second_(second) {}

Holder* TwoSidedColumn::Domain() { return first_->Domain(); }
bool TwoSidedColumn::IsStatic() { return first_->IsStatic() && second_->IsStatic(); }
// One static side leaves at most one operand that varies, so either suffices here, while IsStatic
// needs both.
bool TwoSidedColumn::IsCheap() { return first_->IsStatic() || second_->IsStatic(); }

void TwoSidedColumn::CollectOperands(Column_Set& set) {
  Column_AddOperandClosure(first_, set);
  Column_AddOperandClosure(second_, set);
}

void TwoSidedColumn::CollectBoundary(const Column_Set& stop, Column_Set& result) {
  Column_FindBoundary(first_, stop, result);
  Column_FindBoundary(second_, stop, result);
}

Column_Set TwoSidedColumn::Items() { return Shareable_ItemsBetween(first_, second_); }

ElseColumn::ElseColumn(Column* first, Column* fallback, std::string_view name)
    : TwoSidedColumn(first, fallback, name) {}

Holder* ElseColumn::ValueHolder() { return first_->ValueHolder(); }
// The fallback alone decides, so a nullable second_ gives false even beside a first_ that is never
// null.
bool ElseColumn::NeverNull() { return second_->NeverNull(); }

void ElseColumn::CollectBoundary(const Column_Set& stop, Column_Set& result) {
  Column_FindBoundary(first_, stop, result);
}

ColumnRunTime* ElseColumn::NewRunTimeWith(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Else, arguments);
}

// The check runs on the moved-in member. ValueHolder calls front() with no test of its own, which
// is undefined on an empty list.
EnumeratedColumn::EnumeratedColumn(Column* selector, Column_List cases, std::string_view name)
    : Column(name), selector_(selector), cases_(std::move(cases)) {
  // The loader refuses a node without cases; nothing else builds one.
  if (cases_.empty()) Error_Raise(7, "objects/branchco", 73);
}

Holder* EnumeratedColumn::Domain() { return selector_->Domain(); }
Holder* EnumeratedColumn::ValueHolder() { return cases_.front()->ValueHolder(); }

bool EnumeratedColumn::IsStatic() {
  for (Column* each : cases_)
    if (!each->IsStatic()) return false;
  return true;
}

void EnumeratedColumn::CollectOperands(Column_Set& set) {
  Column_AddOperandClosure(selector_, set);
  for (Column* each : cases_) Column_AddOperandClosure(each, set);
}

ColumnRunTime* EnumeratedColumn::NewRunTimeWith(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Enumerated, arguments);
}

EqualColumn::EqualColumn(Holder* valueHolder, Column* first, Column* second, std::string_view name)
    : TwoSidedColumn(first, second, name), valueHolder_(valueHolder) {}

ColumnRunTime* EqualColumn::NewRunTimeWith(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Equal, arguments);
}

Column_Set Shareable_ItemsBetween(Column* side, const Column_Set& otherClosure) {
  Column_Set items;
  Column_FindBoundary(side, otherClosure, items);
  return items;
}

Column_Set Shareable_ItemsBetween(Column* side, Column* other) {
  Column_Set closure;
  Column_AddOperandClosure(other, closure);
  return Shareable_ItemsBetween(side, closure);
}
