// runtime/elseco_e.h - the else column's run times (kind -82).
//
// B is read only where A is null, in every path; a null that A reports as
// pending makes B's value pending too.
#pragma once

#include <cstdint>

#include "runtime/branchco_e.h"

template <>
class SecondaryColumn_Kind<-82> : public SecondaryColumn_TwoOperands {
 public:
  SecondaryColumn_Kind(Column& column, const Object_Context& key);

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames);
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state);
  // A's level from 32 up, else B's from 32 up, else their sum.
  uint32_t ComputeLevel();
  // The single record of B's domain, which only the global holder has.
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { return second_->GetDomainHolder()->GetGlobal(); }
  HolderRunTime_Base* GetValueHolder() { return second_->GetValueHolder(); }
  HolderRunTime_Base* GetDomainHolder() { return second_->GetDomainHolder(); }
};

SECONDARY_COLUMN_EXTERN_FLAVOURS(-82);

ColumnRunTime* ElseColumn_NewRunTime(Column& column, const Object_Context& key);
