// runtime/lessco_e.cpp - the less column's comparison.
#include "runtime/lessco_e.h"

// Tests the cheapest case first: identical references, two nulls included, give false, then a
// single null decides, and only two distinct non-null values reach Compare. A null pair yields
// null, not false.
Recno_Ref SecondaryColumn_Kind<-53>::ComputeValue(const Recno_Ref& record, ArgumentFrame*) {
  if (!record) return nullptr;
  Recno_Ref first = domainHolder_->GetFirst(record);
  Recno_Ref second = domainHolder_->GetSecond(record);
  bool less;
  if (first.Get() == second.Get())
    less = false;   // no comparison needed
  else if (!first || !second)
    less = !first;
  else
    less = first->Compare(*second) < 0;
  return valueHolder_->MakeBool(less);
}

ColumnRunTime* LessColumn_NewRunTime(Column& column, const Object_Context& key) {
  return SecondaryColumn_NewStatic<-53>(column, key);
}
