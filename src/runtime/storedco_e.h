// runtime/storedco_e.h - the stored column's run times.
//
// A stored column asks for its operand's values to be kept. With a static
// operand (kind -87) the values are memoized until the next propagation of
// changes; the operand run time is always the one of the empty context.
#pragma once

#include <cstdint>

#include "runtime/seccol.h"

template <>
class SecondaryColumn_Kind<-87> {
 public:
  // The column is a StoredColumn.
  SecondaryColumn_Kind(Column& column, const Object_Context& key);

  // From the memo, else the operand's value, memoized at cost 0.
  Recno_Ref Compute(const Recno_Ref& record, ArgumentFrame* frames);
  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag) { return operand_->FindRecord(value, flag); }
  HolderRunTime_Base* GetValueHolder() { return operand_->GetValueHolder(); }
  HolderRunTime_Base* GetDomainHolder() { return operand_->GetDomainHolder(); }

 private:
  ColumnRunTime* operand_;   // the operand's run time for the empty context
  uint32_t owner_ = 0;       // memo owner number
};

extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-87> >;

// The memoizing run time for a static column.
ColumnRunTime* StoredColumn_NewRunTime(Column& column, const Object_Context& key);
