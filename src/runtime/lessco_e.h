// runtime/lessco_e.h - the less column's run time (-53): whether a pair's first component sorts before its second.
#pragma once

#include "runtime/seccol.h"

template <>
class SecondaryColumn_Kind<-53> : public SecondaryColumn_Holders {
 public:
  using SecondaryColumn_Holders::SecondaryColumn_Holders;

  // The same value object twice is never less; a null component sorts first.
  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame*);
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { Error_Raise(7, "runtime/lessco_e", 28); }
};

ColumnRunTime* LessColumn_NewRunTime(Column& column, const Object_Context& key);
