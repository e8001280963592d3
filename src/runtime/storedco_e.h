// runtime/storedco_e.h - the stored column's run times.
//
// A stored column asks for its operand's values to be kept. With a static
// operand (kind -87) the values are memoized until the next propagation of
// changes; otherwise (kind -83) every expensive value goes into the
// column's per-record cache, whatever its level, and the run time's level
// is 1. The operand run time is always the one of the empty context.
#pragma once

#include <cstdint>

#include "runtime/seccol.h"

// What both kinds keep: the operand's run time, which also answers the reverse lookup and the holders.
class StoredColumn_Operand {
 public:
  // The column is a StoredColumn.
  StoredColumn_Operand(Column& column, const Object_Context& key);

  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag) { return operand_->FindRecord(value, flag); }
  HolderRunTime_Base* GetValueHolder() { return operand_->GetValueHolder(); }
  HolderRunTime_Base* GetDomainHolder() { return operand_->GetDomainHolder(); }

 protected:
  ColumnRunTime* operand_;   // the operand's run time for the empty context
};

template <>
class SecondaryColumn_Kind<-87> : public StoredColumn_Operand {
 public:
  SecondaryColumn_Kind(Column& column, const Object_Context& key);

  // From the memo, else the operand's value, memoized at cost 0.
  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames);

 private:
  uint32_t owner_ = 0;   // memo owner number
};

template <>
class SecondaryColumn_Kind<-83> : public StoredColumn_Operand {
 public:
  using StoredColumn_Operand::StoredColumn_Operand;

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame*) { return operand_->GetValue(record, nullptr); }
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame*, int32_t& state) {
    return operand_->GetValueState(record, nullptr, state);
  }
  uint32_t ComputeLevel() { return 1; }
  void PassFlagsToOperands(uint32_t mask) { operand_->SetFlags(mask); }
};

extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-87> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Stored<-83> >;

// The memoizing run time for a static column, else the caching one.
ColumnRunTime* StoredColumn_NewRunTime(Column& column, const Object_Context& key);
