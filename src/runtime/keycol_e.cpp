// runtime/keycol_e.cpp - making the key column's run time.
#include "runtime/keycol_e.h"

ColumnRunTime* KeyColumn_NewRunTime(Column& column, const Object_Context& key) {
  if (column.IsKeyFlagSet()) return SecondaryColumn_NewStatic<-51>(column, key);
  return SecondaryColumn_NewStatic<-52>(column, key);
}
