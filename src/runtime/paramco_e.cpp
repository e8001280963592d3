// runtime/paramco_e.cpp - binding a free parameter around a column's evaluation.
#include "runtime/paramco_e.h"

#include "util/timer.h"

// Evaluates a column in two stages: one run time yields the parameter's value, then a second
// evaluates the column with that value in a frame that lives only for the call. Both stages get
// the same record, and a timeout between them skips the second.
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-71> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-71> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Complex<-71> >;

namespace {

Column* FreeParameter(Column& column, const Object_Context& key) {
  Column* parameter = Column_FindFreeParameter(&column, key);
  // Column::NewRunTimeFor makes this run time only when there is one.
  if (!parameter) Error_Raise(7, "runtime/paramco_e", 14);
  return parameter;
}

}  // namespace

// The parameter is resolved in the unextended key, so it reads the caller's frames, not the new
// one.
SecondaryColumn_Kind<-71>::SecondaryColumn_Kind(Column& column, const Object_Context& key)
    : parameter_(ColumnRunTime_Of(FreeParameter(column, key), key)),
      column_(ColumnRunTime_Of(&column, Column_ExtendContext(&column, key))) {}

Recno_Ref SecondaryColumn_Kind<-71>::ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) {
  Recno_Ref bound = parameter_->GetValue(record, frames);
  if (Timer_IsTooLong()) return nullptr;
  ArgumentFrame frame(frames);
  frame.Set(bound);
  return column_->GetValue(record, &frame);
}

Recno_Ref SecondaryColumn_Kind<-71>::ComputeState(const Recno_Ref& record, ArgumentFrame* frames,
                                                  int32_t& state) {
  int32_t parameterState = 1;
  Recno_Ref bound = parameter_->GetValueState(record, frames, parameterState);
  // Checked before binding, so the column never runs on a value cut short by the timeout; state -1
  // accompanies the null.
  if (Timer_IsTooLong()) {
    state = -1;
    return nullptr;
  }
  ArgumentFrame frame(frames);
  frame.Set(bound);
  int32_t columnState = 1;
  Recno_Ref value = column_->GetValueState(record, &frame, columnState);
  state = Level_Combine(columnState, parameterState);
  return value;
}

uint32_t SecondaryColumn_Kind<-71>::ComputeLevel() {
  uint32_t level = parameter_->GetLevel();
  // A parameter level of 32 or more is returned as is, without asking the column: 40 stays 40.
  if (level <= 31) level = Level_Add(level, column_->GetLevel());
  return level;
}

void SecondaryColumn_Kind<-71>::ReceiveFlags(uint32_t& flags, uint32_t mask) {
  uint32_t before = flags;
  flags |= mask;
  // Stops repeated propagation: flags 5 with mask 4 ends here, while mask 2 gives 7 and passes on
  // 2.
  if (flags == before) return;
  parameter_->SetFlags(mask);
  column_->SetFlags(mask);
}

ColumnRunTime* ParameterColumn_NewRunTime(Column& column, const Object_Context& key) {
  if (column.IsStatic()) return new ColumnRunTime_Adaptor<SecondaryColumn_Static<-71> >(column, key);
  // Values are cached only for run times without parameters.
  if (!key.empty()) return new ColumnRunTime_Adaptor<SecondaryColumn_Simple<-71> >(column, key);
  return new ColumnRunTime_Adaptor<SecondaryColumn_Complex<-71> >(column, key);
}
