// runtime/elseco_e.cpp - the else column's computation and level.
#include "runtime/elseco_e.h"

#include "objects/branchco.h"
#include "util/timer.h"

// Computes a column that takes its first operand's value and falls back to the second where the
// first is null. Both paths ask the first operand before the second, and the state path checks the
// time budget between the two reads.
SECONDARY_COLUMN_FLAVOURS(-82);

namespace {

ElseColumn& Definition(Column& column) {
  return SecondaryColumn_DefinitionOf<ElseColumn>(column, "runtime/elseco_e", 12);
}

}  // namespace

SecondaryColumn_Kind<-82>::SecondaryColumn_Kind(Column& column, const Object_Context& key)
    : SecondaryColumn_TwoOperands(Definition(column).First(), Definition(column).Fallback(), key) {}

Recno_Ref SecondaryColumn_Kind<-82>::ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) {
  Recno_Ref value = first_->GetValue(record, frames);
  return value ? value : second_->GetValue(record, frames);
}

Recno_Ref SecondaryColumn_Kind<-82>::ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
  int32_t firstState = 1;
  Recno_Ref value = first_->GetValueState(record, frames, firstState);
  if (value) {
    // A value found here settles the result: the fallback is not read, its state plays no part,
    // and the budget is not checked.
    state = firstState;
    return value;
  }
  if (Timer_IsTooLong()) {
    state = -1;
    return nullptr;
  }
  int32_t fallbackState = 1;
  value = second_->GetValueState(record, frames, fallbackState);
  // The first operand's state still counts although its value was null, since a pending null may
  // yet turn into a value that replaces the fallback.
  state = Level_Combine(fallbackState, firstState);
  return value;
}

// Levels 40 and 5 give 40 with the fallback unasked; 2 and 35 give 35, not a sum; only when both
// are at most 31 are they added.
uint32_t SecondaryColumn_Kind<-82>::ComputeLevel() {
  uint32_t first = first_->GetLevel();
  if (first > 31) return first;
  uint32_t fallback = second_->GetLevel();
  if (fallback > 31) return fallback;
  return Level_Add(first, fallback);
}

ColumnRunTime* ElseColumn_NewRunTime(Column& column, const Object_Context& key) {
  return SecondaryColumn_NewRunTime<-82>(column, key);
}
