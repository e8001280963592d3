// runtime/selectco_e.h - the select column's run times (kind -26).
//
// The value is the pair of the two columns' values, null when either is;
// the second column is read only where the first is not null. Its level is
// the operands' sum and can pass 32 (31 and 31 give 62).
#pragma once

#include <cstdint>

#include "runtime/branchco_e.h"

template <>
class SecondaryColumn_Kind<-26> : public SecondaryColumn_TwoOperands {
 public:
  SecondaryColumn_Kind(Column& column, const Object_Context& key);

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames);
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state);
  uint32_t ComputeLevel() { return SumLevel(); }
  // Through the column whose reverse lookup is fixed: the first when its IsFixedC holds, else the second.
  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag);
  HolderRunTime_Base* GetValueHolder() { return pair_; }
  HolderRunTime_Base* GetDomainHolder() { return first_->GetDomainHolder(); }

 private:
  HolderRunTime_Base* pair_;   // the pair holder's, for the empty context
  bool lookupFirst_;           // the first column's IsFixedC
};

SECONDARY_COLUMN_EXTERN_FLAVOURS(-26);

ColumnRunTime* SelectColumn_NewRunTime(Column& column, const Object_Context& key);
