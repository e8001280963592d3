// runtime/inheritco_e.h - the inherit column's run time (-50): a member's record as a virtual record.
//
// The position, the member's rank in the virtual holder's name order, is
// the descendant number that the virtual values of this member carry; it is
// fixed once, when the run time is made.
#pragma once

#include <cstdint>

#include "runtime/seccol.h"

template <>
class SecondaryColumn_Kind<-50> : public SecondaryColumn_Holders {
 public:
  // The column is an InheritColumn.
  SecondaryColumn_Kind(Column& column, const Object_Context& key);

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame*) {
    return valueHolder_->MakeDescendant(position_, record);
  }
  // The nested value of a value of this member. For another member null, and
  // the flag tells whether the value lies past this member's in descendant order.
  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag);
  uint32_t Position() const { return position_; }

 private:
  uint32_t position_;
};

extern template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-50> >;

ColumnRunTime* InheritColumn_NewRunTime(Column& column, const Object_Context& key);
