// runtime/singleco_e.h - the singleton column's run time (-70): the global record, whatever the record.
//
// Both holders must have a single record; only the global holder has one,
// every other holder run time refuses GetGlobal.
#pragma once

#include "runtime/seccol.h"

template <>
class SecondaryColumn_Kind<-70> : public SecondaryColumn_Holders {
 public:
  using SecondaryColumn_Holders::SecondaryColumn_Holders;

  Recno_Ref ComputeValue(const Recno_Ref&, ArgumentFrame*) { return valueHolder_->GetGlobal(); }
  // The domain's single record: the common default.
};

ColumnRunTime* SingletonColumn_NewRunTime(Column& column, const Object_Context& key);
