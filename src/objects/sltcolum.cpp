// objects/sltcolum.cpp - the select column's invariant and its answers from its two columns.
#include "objects/sltcolum.h"

#include <string>

#include "objects/branchco.h"
#include "objects/holder.h"

SelectColumn::SelectColumn(Holder* pair, Column* first, Column* second, std::string_view name)
    : Column(name), pair_(pair), first_(first), second_(second) {
  if (!pair_->IsBuild()) Error_Raise(6, "objects/sltcolum", 18);
  if (pair_->First() != first_->ValueHolder()) {
    Log_Warning("SelectColumn %s: i-> HeadType() (%s) != h -> TypeOf() (%s)", GetName().c_str(),
                pair_->First()->GetName().c_str(), first_->ValueHolder()->GetName().c_str());
    Error_Raise(6, "objects/sltcolum", 22);
  }
  if (pair_->Second() != second_->ValueHolder()) Error_Raise(6, "objects/sltcolum", 24);
  if (first_->Domain() != second_->Domain()) Error_Raise(6, "objects/sltcolum", 25);
}

Holder* SelectColumn::Domain() { return first_->Domain(); }
bool SelectColumn::NeverNull() { return first_->NeverNull() && second_->NeverNull(); }
bool SelectColumn::IsStatic() { return first_->IsStatic() && second_->IsStatic(); }
bool SelectColumn::IsCheap() { return first_->IsStatic() || second_->IsStatic(); }

// On a global domain trivially; A and C need one side, B both.
bool SelectColumn::IsFixedA() { return Domain()->IsGlobal() || first_->IsFixedA() || second_->IsFixedA(); }
bool SelectColumn::IsFixedB() { return Domain()->IsGlobal() || (first_->IsFixedB() && second_->IsFixedB()); }
bool SelectColumn::IsFixedC() { return Domain()->IsGlobal() || first_->IsFixedC() || second_->IsFixedC(); }

void SelectColumn::CollectOperands(Column_Set& set) {
  Column_AddOperandClosure(first_, set);
  Column_AddOperandClosure(second_, set);
}

void SelectColumn::CollectBoundary(const Column_Set& stop, Column_Set& result) {
  Column_FindBoundary(first_, stop, result);
  Column_FindBoundary(second_, stop, result);
}

ColumnRunTime* SelectColumn::NewRunTimeWith(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Select, arguments);
}

Column_Set SelectColumn::Items() { return Shareable_ItemsBetween(first_, second_); }
