// runtime/equalco_e.cpp - the equal column's comparison.
#include "runtime/equalco_e.h"

#include "objects/branchco.h"

// Compares the values two operand columns have at the same record and gives the outcome as a
// Boolean record. The plain read and the read with a state both end in Compare, so they share one
// meaning of equal. Only the second also merges the operands' states.
SECONDARY_COLUMN_FLAVOURS(-28);

namespace {

EqualColumn& Definition(Column& column) {
  return SecondaryColumn_DefinitionOf<EqualColumn>(column, "runtime/equalco_e", 11);
}

}  // namespace

SecondaryColumn_Kind<-28>::SecondaryColumn_Kind(Column& column, const Object_Context& key)
    : SecondaryColumn_TwoOperands(Definition(column).First(), Definition(column).Second(), key),
      valueHolder_(ColumnRunTime_HolderRunTime(column.ValueHolder())) {}

// Two nulls are equal, a null and a value are not; one record object needs no IsEqual.
Recno_Ref SecondaryColumn_Kind<-28>::Compare(const Recno_Ref& a, const Recno_Ref& b) {
  // Nulls are settled first, which keeps IsEqual from dereferencing one: null with null gives
  // true, null with 5 gives false.
  bool equal = (!a || !b) ? (!a && !b) : (a.Get() == b.Get() || a->IsEqual(*b));
  return valueHolder_->MakeBool(equal);
}

Recno_Ref SecondaryColumn_Kind<-28>::ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) {
  Recno_Ref a = first_->GetValue(record, frames);
  Recno_Ref b = second_->GetValue(record, frames);
  return Compare(a, b);
}

Recno_Ref SecondaryColumn_Kind<-28>::ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
  // Each operand reports into its own variable, so the second read cannot overwrite the first
  // one's state before the two are combined.
  int32_t firstState = 1;
  int32_t secondState = 1;
  Recno_Ref a = first_->GetValueState(record, frames, firstState);
  Recno_Ref b = second_->GetValueState(record, frames, secondState);
  state = Level_Combine(firstState, secondState);
  return Compare(a, b);
}

ColumnRunTime* EqualColumn_NewRunTime(Column& column, const Object_Context& key) {
  return SecondaryColumn_NewRunTime<-28>(column, key);
}
