// objects/storedco.cpp - the stored column's definition.
#include "objects/storedco.h"

#include "error/errors.h"

// Stores the operand that the queries in the header follow without a null test, hence the
// assertion at construction.
StoredColumn::StoredColumn(std::string_view name, Column* operand) : Column(name), operand_(operand) {
  ZUV_ASSERT(operand, "a stored column needs its operand");
}

ColumnRunTime* StoredColumn::NewRunTime(const Object_Context& arguments) {
  return Column_MakeRunTime(*this, kColumnRunTime_Stored, arguments);
}
