// runtime/recnoco_e.cpp - making the record-number column's run time.
#include "runtime/recnoco_e.h"

ColumnRunTime* RecnoColumn_NewRunTime(Column& column, const Object_Context& key) {
  return SecondaryColumn_NewStatic<-68>(column, key);
}
