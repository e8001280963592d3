// runtime/binaryco_e.cpp - the memo of the two-argument operator columns.
#include "runtime/binaryco_e.h"

#include "error/errors.h"
#include "type/recnocache.h"

template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-34> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-35> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-36> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-37> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-38> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-39> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-40> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-41> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-42> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-43> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-44> >;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-45> >;

BinaryColumn_Base::BinaryColumn_Base(Column& column, const Object_Context& key) : SecondaryColumn_Holders(column, key) {
  RecnoCache_NewColumnId(owner_);
}

Recno_Ref BinaryColumn_Base::FindRecord(const Recno_Ref&, uint8_t&) { Error_Raise(7, "runtime/binaryco_e", 24); }

Recno_Ref BinaryColumn_Base::Memoized(const Recno_Ref& record, Evaluate evaluate) const {
  if (!record) return nullptr;
  RecnoCache_Key key(owner_, record);
  Recno_Ref value;
  int32_t state = 1;
  if (key.Find(value, state)) return value;
  Recno_Ref first = domainHolder_->GetFirst(record);
  Recno_Ref second = domainHolder_->GetSecond(record);
  // A pair with a null component, which no reader hands over, gives null.
  if (first && second) value = evaluate(*this, *first, *second);
  // Null is remembered too, so a function that gave null is not asked again.
  key.Store(value, 0, 1);
  return value;
}
