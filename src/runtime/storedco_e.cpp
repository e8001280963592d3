// runtime/storedco_e.cpp - the stored column's run times.
#include "runtime/storedco_e.h"

#include "error/errors.h"
#include "objects/storedco.h"
#include "type/recnocache.h"
#include "util/timer.h"

// Builds the run time that answers for a stored column. A static column gets one that tries the
// memo before asking the operand, and any other column gets the caching adaptor. Both reach the
// operand through the base constructor, which resolves its run time once and ignores the key it is
// given.
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-87> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Stored<-83> >;

StoredColumn_Operand::StoredColumn_Operand(Column& column, const Object_Context&)
    : operand_(ColumnRunTime_Of(static_cast<StoredColumn&>(column).Operand(), Object_Context())) {}

SecondaryColumn_Kind<-87>::SecondaryColumn_Kind(Column& column, const Object_Context& key)
    : StoredColumn_Operand(column, key) {
  RecnoCache_NewColumnId(owner_);
}

Recno_Ref SecondaryColumn_Kind<-87>::ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) {
  RecnoCache_Key key(owner_, record);
  Recno_Ref value;
  int32_t state = 1;
  // A hit ends here, so the argument frames matter only on a miss, when the operand computes the
  // value.
  if (key.Find(value, state)) return value;
  value = operand_->GetValue(record, frames);
  // A value abandoned half-way would stay in the memo until the next propagation.
  if (Timer_IsTooLong()) Log_Warning("ISOFF - StoredColumn_Static - storing static value when timer is off");
  key.Store(value, 0, 1);
  return value;
}

ColumnRunTime* StoredColumn_NewRunTime(Column& column, const Object_Context& key) {
  if (column.IsStatic()) return SecondaryColumn_NewStatic<-87>(column, key);
  return new ColumnRunTime_Adaptor<SecondaryColumn_Stored<-83> >(column, key);
}
