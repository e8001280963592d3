// runtime/singleco_e.cpp - making the singleton column's run time.
#include "runtime/singleco_e.h"

ColumnRunTime* SingletonColumn_NewRunTime(Column& column, const Object_Context& key) {
  return SecondaryColumn_NewStatic<-70>(column, key);
}
