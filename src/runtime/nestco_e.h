// runtime/nestco_e.h - the nest (-17) and new (-22) columns' run times.
//
// Both wrap one operand X in the run time's context and add nothing to its
// level or its state: the nest column pairs the record with X's value, the
// new column reads X's text as a free record's identity (20 bytes: the
// Guid, then the natural, little-endian; any other text gives null).
#pragma once

#include <cstdint>

#include "runtime/seccol.h"

// What both kinds keep of X, and X's share of the run-time operations.
class NestColumn_Operand {
 public:
  NestColumn_Operand(Column* operand, const Object_Context& key) : operand_(ColumnRunTime_Of(operand, key)) {}

  uint32_t ComputeLevel() { return operand_->GetLevel(); }
  void PassFlagsToOperands(uint32_t mask) { operand_->SetFlags(mask); }
  HolderRunTime_Base* GetDomainHolder() { return operand_->GetDomainHolder(); }

 protected:
  ColumnRunTime* operand_;   // X in the run time's context; not owned
};

template <>
class SecondaryColumn_Kind<-17> : public NestColumn_Operand {
 public:
  // The column is a NestColumn.
  SecondaryColumn_Kind(Column& column, const Object_Context& key);

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) {
    return Pair(record, operand_->GetValue(record, frames));
  }
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
    return Pair(record, operand_->GetValueState(record, frames, state));
  }
  // The pair's first component: the record itself.
  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t&) { return value ? pairs_->GetFirst(value) : nullptr; }
  HolderRunTime_Base* GetValueHolder() { return pairs_; }

 private:
  // Null for a null value, never a pair with a null part.
  Recno_Ref Pair(const Recno_Ref& record, const Recno_Ref& value) {
    return value ? pairs_->MakePair(record, value) : nullptr;
  }

  HolderRunTime_Base* pairs_;   // the pair holder's run time
};

template <>
class SecondaryColumn_Kind<-22> : public NestColumn_Operand {
 public:
  // The column is a NewColumn.
  SecondaryColumn_Kind(Column& column, const Object_Context& key);

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) {
    return Record(operand_->GetValue(record, frames));
  }
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
    return Record(operand_->GetValueState(record, frames, state));
  }
  // X's record of the identity text.
  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag);
  HolderRunTime_Base* GetValueHolder() { return free_; }

 private:
  // A holder that is no free holder refuses the identity (a usage error).
  Recno_Ref Record(const Recno_Ref& text) { return text ? free_->MakeFreeFromIdentity(text->StringValue()) : nullptr; }

  HolderRunTime_Base* free_;    // the free holder's run time
  HolderRunTime_Base* texts_;   // the run time of X's value holder
};

extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-17> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-17> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-22> >;
extern template class ColumnRunTime_Adaptor<SecondaryColumn_Simple<-22> >;

// Static for a static operand, else Simple, in every context.
ColumnRunTime* NestColumn_NewRunTime(Column& column, const Object_Context& key);
ColumnRunTime* NewColumn_NewRunTime(Column& column, const Object_Context& key);
