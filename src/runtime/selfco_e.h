// runtime/selfco_e.h - the self column's run time (-56): the record itself, and its own inverse.
#pragma once

#include "runtime/seccol.h"

template <>
class SecondaryColumn_Kind<-56> : public SecondaryColumn_Holders {
 public:
  using SecondaryColumn_Holders::SecondaryColumn_Holders;

  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame*) { return record; }
  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t&) { return value; }
};

ColumnRunTime* SelfColumn_NewRunTime(Column& column, const Object_Context& key);
