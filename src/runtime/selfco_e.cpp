// runtime/selfco_e.cpp - making the self column's run time.
#include "runtime/selfco_e.h"

ColumnRunTime* SelfColumn_NewRunTime(Column& column, const Object_Context& key) {
  return SecondaryColumn_NewStatic<-56>(column, key);
}
