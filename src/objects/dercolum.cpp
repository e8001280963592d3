// objects/dercolum.cpp - the dereference column's invariant and its answers from R and C.
#include "objects/dercolum.h"

#include <string>

#include "objects/holder.h"

// Chains two columns: the domain comes from R and the values from C, which fits only if R's value
// holder is the very holder C is defined on. The constructor compares the two by address and logs
// the names involved before raising the error. Being static or never null takes both operands,
// while operand walks follow R alone.
DereferenceColumn::DereferenceColumn(Column* reference, Column* dereferenced, std::string_view name)
    : Column(name), reference_(reference), dereferenced_(dereferenced) {
  if (reference_->ValueHolder() != dereferenced_->Domain()) {
    Log_Warning("DereferenceColumn %s", GetName().c_str());
    Log_Warning("c->holder %s ", dereferenced_->Domain()->GetName().c_str());
    Log_Warning("r->type %s", reference_->ValueHolder()->GetName().c_str());
    Error_Raise(6, "objects/dercolum", 21);
  }
}

Holder* DereferenceColumn::Domain() { return reference_->Domain(); }
Holder* DereferenceColumn::ValueHolder() { return dereferenced_->ValueHolder(); }
bool DereferenceColumn::NeverNull() { return reference_->NeverNull() && dereferenced_->NeverNull(); }
bool DereferenceColumn::IsStatic() { return reference_->IsStatic() && dereferenced_->IsStatic(); }
// One static operand is enough here, unlike IsStatic: a static R over a changing C is cheap but
// not static.
bool DereferenceColumn::IsCheap() { return reference_->IsStatic() || dereferenced_->IsStatic(); }

// On a global domain trivially; otherwise only when both operands are.
bool DereferenceColumn::IsFixedA() {
  return Domain()->IsGlobal() || (reference_->IsFixedA() && dereferenced_->IsFixedA());
}
bool DereferenceColumn::IsFixedB() {
  return Domain()->IsGlobal() || (reference_->IsFixedB() && dereferenced_->IsFixedB());
}
bool DereferenceColumn::IsFixedC() {
  return Domain()->IsGlobal() || (reference_->IsFixedC() && dereferenced_->IsFixedC());
}

// Adds R and what R reaches; a parameter reached only through C stays out of the set.
void DereferenceColumn::CollectOperands(Column_Set& set) { Column_AddOperandClosure(reference_, set); }

void DereferenceColumn::CollectBoundary(const Column_Set& stop, Column_Set& result) {
  Column_FindBoundary(reference_, stop, result);
}

ColumnRunTime* DereferenceColumn::NewRunTimeWith(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Dereference, arguments);
}
