// runtime/condco_e.h - the conditional column's run times (kind -30).
//
// Only the branch the condition selects is read, in every path, so a record
// depends on the condition and that branch alone; a changed condition moves
// the dependency to the other branch at the next recalculation.
#pragma once

#include <cstdint>

#include "runtime/branchco_e.h"

template <>
class SecondaryColumn_Kind<-30> {
 public:
  SecondaryColumn_Kind(Column& column, const Object_Context& key);

  // Null where the condition is; otherwise the selected branch's value.
  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames);
  // The same through states; pending (-1) when the budget ran out after the condition.
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state);
  // Level_Add (condition, Level_Max (then, else)), stopping at the first operand from 32 up.
  uint32_t ComputeLevel();
  void PassFlagsToOperands(uint32_t mask);
  // The single record of then's domain, which only the global holder has.
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { return then_->GetDomainHolder()->GetGlobal(); }
  HolderRunTime_Base* GetValueHolder() { return then_->GetValueHolder(); }
  HolderRunTime_Base* GetDomainHolder() { return then_->GetDomainHolder(); }

 private:
  ColumnRunTime* condition_;   // Boolean values; not owned
  ColumnRunTime* then_;
  ColumnRunTime* else_;
};

SECONDARY_COLUMN_EXTERN_FLAVOURS(-30);

ColumnRunTime* ConditionalColumn_NewRunTime(Column& column, const Object_Context& key);
