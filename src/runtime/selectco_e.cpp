// runtime/selectco_e.cpp - the select column's pairs and reverse lookup.
#include "runtime/selectco_e.h"

#include "objects/sltcolum.h"
#include "util/timer.h"

// Builds the pair of two operand columns' values for one record, joining them through the holder
// of the column's value type. The plain read hands on values only, while the state read also folds
// both operands' states and can stop between them when time runs out. In reverse, a pair is taken
// apart and one component is looked up in the operand picked at construction.
SECONDARY_COLUMN_FLAVOURS(-26);

namespace {

SelectColumn& Definition(Column& column) {
  return SecondaryColumn_DefinitionOf<SelectColumn>(column, "runtime/selectco_e", 12);
}

}  // namespace

SecondaryColumn_Kind<-26>::SecondaryColumn_Kind(Column& column, const Object_Context& key)
    : SecondaryColumn_TwoOperands(Definition(column).FirstColumn(), Definition(column).SecondColumn(), key),
      pair_(ColumnRunTime_HolderRunTime(column.ValueHolder())),
      lookupFirst_(Definition(column).FirstColumn()->IsFixedC()) {}

Recno_Ref SecondaryColumn_Kind<-26>::ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) {
  Recno_Ref a = first_->GetValue(record, frames);
  if (!a) return nullptr;
  Recno_Ref b = second_->GetValue(record, frames);
  if (!b) return nullptr;
  return pair_->MakePair(a, b);
}

Recno_Ref SecondaryColumn_Kind<-26>::ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
  int32_t firstState = 1;
  Recno_Ref a = first_->GetValueState(record, frames, firstState);
  if (!a) {
    state = firstState;
    return nullptr;
  }
  // Tested between the two reads, so that a long first read does not go on into the second; null
  // with -1 means pending, not an absent pair.
  if (Timer_IsTooLong()) {
    state = -1;
    return nullptr;
  }
  int32_t secondState = 1;
  Recno_Ref b = second_->GetValueState(record, frames, secondState);
  // Folded before the null test, so a null second value still reports both states.
  state = Level_Combine(firstState, secondState);
  if (!b) return nullptr;
  return pair_->MakePair(a, b);
}

Recno_Ref SecondaryColumn_Kind<-26>::FindRecord(const Recno_Ref& value, uint8_t& flag) {
  if (lookupFirst_) return first_->FindRecord(pair_->GetFirst(value), flag);
  return second_->FindRecord(pair_->GetSecond(value), flag);
}

ColumnRunTime* SelectColumn_NewRunTime(Column& column, const Object_Context& key) {
  return SecondaryColumn_NewRunTime<-26>(column, key);
}
