// runtime/equalco_e.h - the equal column's run times (kind -28).
//
// Both operands are always read, so a record depends on both; the result is
// a Boolean of the column's value holder, never null.
#pragma once

#include <cstdint>

#include "runtime/branchco_e.h"

template <>
class SecondaryColumn_Kind<-28> : public SecondaryColumn_TwoOperands {
 public:
  SecondaryColumn_Kind(Column& column, const Object_Context& key);

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames);
  // Compared even when a state is pending; no budget test.
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state);
  uint32_t ComputeLevel() { return SumLevel(); }
  // The single record of A's domain, which only the global holder has.
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { return first_->GetDomainHolder()->GetGlobal(); }
  HolderRunTime_Base* GetValueHolder() { return valueHolder_; }
  HolderRunTime_Base* GetDomainHolder() { return first_->GetDomainHolder(); }

 private:
  Recno_Ref Compare(const Recno_Ref& a, const Recno_Ref& b);

  HolderRunTime_Base* valueHolder_;   // the Boolean holder's, for the empty context
};

SECONDARY_COLUMN_EXTERN_FLAVOURS(-28);

ColumnRunTime* EqualColumn_NewRunTime(Column& column, const Object_Context& key);
