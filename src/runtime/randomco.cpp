// runtime/randomco.cpp - refusing the random column's run time.
#include "runtime/randomco.h"

#include "error/errors.h"

ColumnRunTime* RandomColumn_NewRunTime(Column&, const Object_Context&) { Error_Raise(6, "runtime/randomco", 14); }
