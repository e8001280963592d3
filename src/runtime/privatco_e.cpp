// runtime/privatco_e.cpp - the private column's run time.
#include "runtime/privatco_e.h"

#include "objects/holder.h"
#include "objects/smallcol.h"

// Reads one member's nested value out of virtual records: the constructor resolves the member
// index to a rank once, and ComputeValue compares it with each record's descendant, so null or
// foreign records give null.
SecondaryColumn_Kind<-55>::SecondaryColumn_Kind(Column& column, const Object_Context& key)
    : SecondaryColumn_Holders(column, key),
      rank_(column.Domain()->MemberRank(static_cast<PrivateColumn&>(column).MemberIndex())) {}

Recno_Ref SecondaryColumn_Kind<-55>::ComputeValue(const Recno_Ref& record, ArgumentFrame*) {
  if (!record || record->Descendant() != rank_) return nullptr;
  return record->Nested();
}

ColumnRunTime* PrivateColumn_NewRunTime(Column& column, const Object_Context& key) {
  return SecondaryColumn_NewStatic<-55>(column, key);
}
