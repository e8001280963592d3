// runtime/privatco_e.h - the private column's run time (-55): the nested value of one member's virtual records.
#pragma once

#include <cstdint>

#include "runtime/seccol.h"

template <>
class SecondaryColumn_Kind<-55> : public SecondaryColumn_Holders {
 public:
  // The column is a PrivateColumn; the member's rank is fixed here.
  SecondaryColumn_Kind(Column& column, const Object_Context& key);

  // Null for a record of another member.
  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame*);
  // The virtual record of the member that holds the value.
  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t&) { return domainHolder_->MakeDescendant(rank_, value); }
  uint32_t Rank() const { return rank_; }

 private:
  uint32_t rank_;   // the member's position in the virtual holder's name order
};

ColumnRunTime* PrivateColumn_NewRunTime(Column& column, const Object_Context& key);
