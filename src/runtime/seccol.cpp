// runtime/seccol.cpp - the holder run times every kind keeps, and the null run time.
#include "runtime/seccol.h"

#include "objects/holder.h"

template class SecondaryColumn_Static<-54>;
template class ColumnRunTime_Adaptor<SecondaryColumn_Static<-54> >;

SecondaryColumn_Holders::SecondaryColumn_Holders(Column& column, const Object_Context&)
    : valueHolder_(ColumnRunTime_HolderRunTime(column.ValueHolder())),
      domainHolder_(ColumnRunTime_HolderRunTime(column.Domain())) {}

ColumnRunTime* NullColumn_NewRunTime(Column& column, const Object_Context& key) {
  return SecondaryColumn_NewStatic<-54>(column, key);
}
