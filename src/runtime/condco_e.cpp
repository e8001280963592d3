// runtime/condco_e.cpp - the conditional column's computation, level and flag order.
#include "runtime/condco_e.h"

#include "objects/branchco.h"
#include "util/timer.h"

// Computes a column whose value comes from one of two operand columns, chosen for each record by a
// Boolean condition. The value and state paths read the condition first and then only the selected
// branch, while the level and the flags have to allow for both branches.
SECONDARY_COLUMN_FLAVOURS(-30);

namespace {

ConditionalColumn& Definition(Column& column) {
  return SecondaryColumn_DefinitionOf<ConditionalColumn>(column, "runtime/condco_e", 12);
}

}  // namespace

SecondaryColumn_Kind<-30>::SecondaryColumn_Kind(Column& column, const Object_Context& key)
    : condition_(ColumnRunTime_Of(Definition(column).Condition(), key)),
      then_(ColumnRunTime_Of(Definition(column).Then(), key)),
      else_(ColumnRunTime_Of(Definition(column).Else(), key)) {}

Recno_Ref SecondaryColumn_Kind<-30>::ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) {
  Recno_Ref condition = condition_->GetValue(record, frames);
  if (!condition) return nullptr;
  return (condition->BoolValue() ? then_ : else_)->GetValue(record, frames);
}

Recno_Ref SecondaryColumn_Kind<-30>::ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
  int32_t conditionState = 1;
  Recno_Ref condition = condition_->GetValueState(record, frames, conditionState);
  if (!condition) {
    // A null condition passes on its own state, so a null that is only pending is not reported as
    // settled.
    state = conditionState;
    return nullptr;
  }
  // Reading the condition may have used up the time budget; stopping here avoids starting a branch
  // read and leaves the result pending.
  if (Timer_IsTooLong()) {
    state = -1;
    return nullptr;
  }
  int32_t branchState = 1;
  Recno_Ref value = (condition->BoolValue() ? then_ : else_)->GetValueState(record, frames, branchState);
  // The result depends on both reads, so a branch state alone would hide a pending condition.
  state = Level_Combine(conditionState, branchState);
  return value;
}

// With the condition at 40 the result is 40 and neither branch is asked; with the condition at 2
// and then at 40 it is 40 and else is not asked.
uint32_t SecondaryColumn_Kind<-30>::ComputeLevel() {
  uint32_t condition = condition_->GetLevel();
  if (condition > 31) return condition;
  uint32_t then = then_->GetLevel();
  if (then > 31) return then;
  return Level_Add(condition, Level_Max(then, else_->GetLevel()));
}

// Which branch is read varies by record, so both get the flags.
void SecondaryColumn_Kind<-30>::PassFlagsToOperands(uint32_t mask) {
  condition_->SetFlags(mask);
  then_->SetFlags(mask);
  else_->SetFlags(mask);
}

ColumnRunTime* ConditionalColumn_NewRunTime(Column& column, const Object_Context& key) {
  return SecondaryColumn_NewRunTime<-30>(column, key);
}
