// runtime/inheritco_e.cpp - the inherit column's run time.
#include "runtime/inheritco_e.h"

#include "objects/holder.h"
#include "objects/inhcolum.h"

// Recovers the record nested in a virtual value by comparing the value's descendant number with
// this member's rank, which the constructor looks up once.
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-50> >;

SecondaryColumn_Kind<-50>::SecondaryColumn_Kind(Column& column, const Object_Context& key)
    : SecondaryColumn_Holders(column, key),
      position_(column.ValueHolder()->MemberRank(static_cast<InheritColumn&>(column).MemberIndex())) {}

Recno_Ref SecondaryColumn_Kind<-50>::FindRecord(const Recno_Ref& value, uint8_t& flag) {
  if (!value) return nullptr;
  uint32_t descendant = value->Descendant();
  if (descendant == position_) return value->Nested();
  // With position 3, descendant 5 gives flag 1 and descendant 2 gives 0; a null or matching value
  // leaves the flag as it was.
  flag = descendant > position_ ? 1 : 0;
  return nullptr;
}

ColumnRunTime* InheritColumn_NewRunTime(Column& column, const Object_Context& key) {
  return SecondaryColumn_NewStatic<-50>(column, key);
}
